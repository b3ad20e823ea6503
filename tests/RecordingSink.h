#pragma once

#include "platform/Error.h"
#include "platform/LocalTime.h"
#include "scan/FolderRecord.h"
#include "scan/Scanner.h"
#include "store/RowSink.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarnwick::test {

// Keeps the walk's rows in memory, in writing order, and can refuse chosen writes.
class RecordingSink : public RowSink {
public:
    struct Row {
        std::int32_t id, parentId;
        std::string name;
        std::int32_t dirCount, fileCount, errorCount;
        std::int64_t size;
        std::string date;
        bool totalsWritten = false;
        std::int64_t diskSize = 0;
        std::uint32_t links = 0;
    };

    void insertEntry(const EntryRow& row) override {
        if (failInsert && failInsert(row)) {
            throw Error("refused insert");
        }
        order.push_back(row.id);
        rows[row.id] = Row{row.id,
                           row.parentId,
                           std::string(row.name),
                           0,
                           row.fileCount,
                           0,
                           row.size,
                           row.hasDate ? localClockText(row.localSeconds) : "",
                           false,
                           row.diskSize,
                           row.links};
    }
    void updateTotals(const FolderTotalsRow& t) override {
        if (failUpdate && failUpdate(t)) {
            throw Error("refused update");
        }
        auto it = rows.find(t.id);
        if (it == rows.end()) {
            return; // an update of a missing row changes nothing, as in SQL
        }
        it->second.size = t.size;
        it->second.dirCount = t.dirCount;
        it->second.fileCount = t.fileCount;
        it->second.errorCount = t.errorCount;
        it->second.diskSize = t.diskSize;
        it->second.totalsWritten = true;
    }
    void checkpoint() override { ++checkpoints; }

    const Row* byName(const std::string& name) const {
        for (const auto& [id, row] : rows) {
            if (row.name == name) {
                return &row;
            }
        }
        return nullptr;
    }

    std::map<std::int32_t, Row> rows;
    std::vector<std::int32_t> order;
    int checkpoints = 0;
    std::function<bool(const EntryRow&)> failInsert;
    std::function<bool(const FolderTotalsRow&)> failUpdate;
};

// Remembers the counters of every row and of every yield.
class RecordingObserver : public ScanObserver {
public:
    void rowWritten(const ScanCounters& c) override { afterRows.push_back(c); }
    void yieldPoint(const ScanCounters& c) override {
        yields.push_back(c);
        yieldAfterRow.push_back(afterRows.size());
    }
    std::vector<ScanCounters> afterRows;
    std::vector<ScanCounters> yields;
    std::vector<size_t> yieldAfterRow; // 1-based row numbers after which the walk yielded
};

// Folders handed out as given, as if read from a tree that changes under the reader; then the
// source ends, as a reader that stops early does.
class ListedSource : public FolderSource {
public:
    explicit ListedSource(std::vector<FolderRecord> records) : records_(std::move(records)) {}
    bool next(FolderRecord& record) override {
        if (next_ >= records_.size()) {
            return false;
        }
        record = records_[next_++];
        return true;
    }

private:
    std::vector<FolderRecord> records_;
    size_t next_ = 0;
};

} // namespace tarnwick::test
