#pragma once

#include "store/Connection.h"
#include "store/RowSink.h"
#include "store/Statement.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

// When a batch of writes is committed.
struct CommitPolicy {
    // Commit at every checkpoint (a window reads what is written at each of them).
    bool atCheckpoints = true;
    // Otherwise a checkpoint commits once the batch is this old.
    std::chrono::milliseconds maxAge{1000};
    // Commit whenever a batch reaches this many writes, or its names this many bytes; bounds
    // the memory a batch holds (folder rows carry whole paths, long in a deep tree).
    std::size_t maxBatch = 8192;
    std::size_t maxBatchBytes = 4 << 20;
    // Rows waiting for their group go in at every checkpoint, for a reader along the same
    // connection. Without one they wait until their group fills or the batch commits, so
    // that statements stay large.
    bool flushAtCheckpoints = true;

    // For a window reading along through the same connection: it sees uncommitted rows, so
    // commits need not follow its yields; a few a second keep a crash's loss small.
    static CommitPolicy
    onClock(std::chrono::milliseconds interval = std::chrono::milliseconds(250)) {
        CommitPolicy policy;
        policy.atCheckpoints = false;
        policy.maxAge = interval;
        return policy;
    }
};

// Writes a scan's rows through the insert and update statements, batched in
// transactions. Rows wait in groups of up to kGroup (fewer when their names reach the batch's
// byte bound) and go in with one statement per group (a checkpoint as the policy says and the
// end send what waits first); a folder's totals that come while its row waits go in with that
// row, in one write; a group that fails
// is written again row by row, so that only the rows that cannot be written are lost. When a
// failure rolls a batch back, the batch is written again row by row, so a batch never loses a row
// that writing each row on its own would have kept. Rows that could not be written are counted,
// with the first error's text; a folder's totals that fail when written again are not lost rows
// but reported to the walk (takeLateFailures), which counts them as it counts any failed totals.
// A FILELIST of an older kind, without DISKSIZE and LINKS, gets every row without them.
class SnapshotWriter : public RowSink {
public:
    SnapshotWriter(Connection& connection, Statement& insert, Statement& update,
                   CommitPolicy policy = CommitPolicy());
    ~SnapshotWriter() override;

    static constexpr std::size_t kGroup = 64;

    // A row that cannot be written is counted in failedWrites(); with grouping that may only
    // become known when its group is sent, so this does not throw for it.
    void insertEntry(const EntryRow& row) override;
    void updateTotals(const FolderTotalsRow& row) override;
    void checkpoint() override;
    // Writes and commits what is pending. Call once the walk has ended, however it ended.
    void finish() override;
    std::vector<LateTotalsFailure> takeLateFailures() override;
    bool totalsUnsettled() const override { return batchTotals_ > 0; }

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
        bool hasDate = false;
        std::int64_t localSeconds = 0;
        std::int64_t diskSize = 0;
        std::uint32_t links = 0;
        std::string name;
    };

    Op& nextOp();
    void flushPending();
    void runGroup(std::size_t first, std::size_t count);
    Statement& groupStatement(std::size_t count, bool filesOfOneFolder, bool appending);
    std::int64_t nextRowId();
    // Writes op, which is never one of batch_'s, and moves it into the batch once written.
    void write(Op& op);
    void run(const Op& op);
    void begin();
    void resumeBatch();
    void commit();
    void replay();
    void batchDone();
    void kept(const Op& op);
    void noteFailure(const std::string& message);
    // Whether FILELIST has DISKSIZE and LINKS; looked up once.
    bool diskColumns();
    Statement& insertStatement();
    Statement& updateStatement();

    Connection& connection_;
    Statement& insert_;
    Statement& update_;
    CommitPolicy policy_;
    // Ops are reused from batch to batch so that their names keep their storage.
    std::vector<Op> batch_;
    std::size_t batchSize_ = 0;
    std::size_t batchBytes_ = 0;
    std::size_t batchTotals_ = 0;
    // Rows waiting to go in as a group.
    std::vector<Op> pending_;
    std::size_t pendingSize_ = 0;
    std::size_t pendingBytes_ = 0;
    // A folder's totals on their way to write().
    Op single_;
    // Multi-row inserts for 2, 4, ... kGroup rows, made when first needed.
    // Four kinds: any rows; files of one folder, whose constant columns are literals; and
    // both again with FILEID left to SQLite, for ids that continue the table's last. None
    // writes LINKS: a hard-linked file's row goes in on its own.
    std::vector<std::unique_ptr<Statement>> groups_[4];
    // The table's last FILEID plus one, 0 while unknown.
    std::int64_t nextRowId_ = 0;
    std::unique_ptr<Statement> maxId_;
    bool batching_ = false;
    std::chrono::steady_clock::time_point batchStart_;
    // -1 while unknown.
    int diskColumns_ = -1;
    // The statements for a FILELIST without DISKSIZE and LINKS, made when first needed.
    std::unique_ptr<Statement> olderInsert_;
    std::unique_ptr<Statement> olderUpdate_;
    bool slotsReady_ = false;
    // 0 for a column the table has not.
    int insertSlot_[10] = {};
    int updateSlot_[6] = {};
    std::int64_t failedWrites_ = 0;
    std::string firstError_;
    std::vector<LateTotalsFailure> lateFailures_;
};

} // namespace tarnwick
