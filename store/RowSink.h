#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// One FILELIST row as the walk first writes it.
struct EntryRow {
    std::int32_t id = 0;
    std::int32_t parentId = 0;
    std::string_view name;
    std::int32_t fileCount = 1;
    std::int64_t size = 0;
    // Local last-write time as seconds on the local clock; without it the date is NULL.
    bool hasDate = false;
    std::int64_t localSeconds = 0;
    // Space allocated on disk: a file's own (0 when its inode was counted at an earlier row),
    // a folder's own until its totals come.
    std::int64_t diskSize = 0;
    // The link count of a file with hard links; 0 or 1 are written as NULL.
    std::uint32_t links = 0;
};

// A folder's totals, written when its walk ends.
struct FolderTotalsRow {
    std::int32_t id = 0;
    std::int64_t size = 0;
    std::int32_t dirCount = 0;
    std::int32_t fileCount = 0;
    std::int32_t errorCount = 0;
    // Its own allocation and that of everything counted below it.
    std::int64_t diskSize = 0;
};

// A folder's totals write that was accepted but failed when it was made again later.
struct LateTotalsFailure {
    std::int32_t id = 0;
    std::string reason;
};

// Where the walk's rows go. Both writes throw Error when the row cannot be written.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void insertEntry(const EntryRow& row) = 0;
    virtual void updateTotals(const FolderTotalsRow& row) = 0;
    // The walk yields here: what was written so far should become durable. Never throws.
    virtual void checkpoint() {}
    // The walk has ended: everything written becomes durable. Never throws.
    virtual void finish() {}

    // A sink that holds writes back may learn only later that an accepted totals write could
    // not be made after all. It reports each such folder once, here.
    virtual std::vector<LateTotalsFailure> takeLateFailures() { return {}; }
    // True while a totals write accepted earlier may still turn out failed.
    virtual bool totalsUnsettled() const { return false; }
};

} // namespace tarnwick
