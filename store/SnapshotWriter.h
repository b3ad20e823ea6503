#pragma once

#include "store/Connection.h"
#include "store/RowSink.h"
#include "store/Statement.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

// Writes a scan's rows through the insert and update statements, batched in
// transactions that end at every checkpoint (and every kMaxBatch writes). When a failure
// rolls a batch back, the batch is written again row by row, so a batch never loses a row
// that writing each row on its own would have kept. Rows that could not be written are
// counted, with the first error's text.
class SnapshotWriter : public RowSink {
public:
    static constexpr size_t kMaxBatch = 8192;

    SnapshotWriter(Connection& connection, Statement& insert, Statement& update);
    ~SnapshotWriter() override;

    void insertEntry(const EntryRow& row) override;
    void updateTotals(const FolderTotalsRow& row) override;
    void checkpoint() override;
    // Commits what is pending. Call once the walk has ended, however it ended.
    void finish();

    std::int64_t failedWrites() const { return failedWrites_; }
    const std::string& firstError() const { return firstError_; }

private:
    struct Op {
        bool isInsert = true;
        std::int32_t id = 0;
        std::int32_t parentId = 0;
        std::int32_t fileCount = 0;
        std::int32_t dirCount = 0;
        std::int32_t errorCount = 0;
        std::int64_t size = 0;
        std::string name;
        std::string dateText;
    };

    void write(const Op& op);
    void run(const Op& op);
    void begin();
    void commit();
    void replay();
    void noteFailure(const std::string& message);

    Connection& connection_;
    Statement& insert_;
    Statement& update_;
    std::vector<Op> batch_;
    bool batching_ = false;
    std::int64_t failedWrites_ = 0;
    std::string firstError_;
};

} // namespace tarnwick
