#pragma once

#include "scan/FolderRecord.h"
#include "scan/ScanControl.h"
#include "store/RowSink.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tarnwick {

struct ScanCounters {
    std::int32_t dirs = 0;
    std::int32_t files = 0;
    std::int32_t errors = 0;
    std::int64_t bytes = 0; // of the files written
};

// What the walk tells the one who runs it. Both calls come on the walking thread.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    // After every row, with the counters as they stand then.
    virtual void rowWritten(const ScanCounters&) {}
    // The walk lets its caller run (a window pumps its events here).
    virtual void yieldPoint(const ScanCounters&) {}
    // The folder row id at path was written without contents: it could not be listed
    // (Unlistable) or lies on another file system (OtherFileSystem).
    virtual void folderNotRead(std::int32_t, const std::string&, FolderRecord::State) {}
    // The walk goes into the folder at path (valid during the call only), before its row.
    virtual void folderEntered(std::string_view) {}
};

// A folder's totals: folders, files and bytes below it, and errors in and below it; and the
// space allocated on disk to it and below it, each inode counted once per walk. Sums stop at
// the largest 64-bit value instead of wrapping.
struct FolderTotals {
    std::int64_t folders = 0;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t errors = 0;
    std::int64_t diskBytes = 0;
};

// The tree walk. Ids go out 1, 2, 3, ... in writing order: a folder before its contents,
// then each subfolder with its whole subtree, then the folder's files, in listing order. A
// file whose inode has more than one link takes its allocation at its first row in that
// order, as du does; its later rows take none.
// The walk yields after every row written while the file counter stands at a multiple of
// 100, and besides at least every kYieldInterval. It keeps no recursion on the machine
// stack, so depth is bounded by memory only, and one path, so that memory grows with the
// depth and not with its square.
class Scanner {
public:
    static constexpr std::chrono::milliseconds kYieldInterval{50};
    // Entries the file system may be read ahead of the rows written.
    static constexpr std::size_t kReadAheadEntries = 32 * 1024;

    // With readAhead the tree is read on a second thread; what is written is the same.
    // control (not owned, may be null) leaves entries out and stops the walk: a stopped walk
    // writes no further row, and every folder still open gets the totals of what was
    // written below it.
    Scanner(RowSink& sink, ScanObserver& observer, bool readAhead = true,
            const ScanControl* control = nullptr);

    // Walks the folder at path, exactly as given, under parentId. Returns the folder's id and
    // fills its totals. Throws Error when the folder's own totals cannot be written, also when
    // the sink finds that out only as the walk ends; rows written until then stay.
    std::int32_t ScanFolder(const std::string& path, std::int32_t parentId, FolderTotals& totals);
    // The same walk over folders that source hands out.
    std::int32_t ScanFolder(FolderSource& source, std::int32_t parentId, FolderTotals& totals);

    ScanCounters counters() const { return {TotalDirs, TotalFiles, TotalErrors, bytesWritten_}; }
    // True when a stop cut the last walk short.
    bool stopped() const { return stopped_; }

    std::int32_t LAstFileID = 0;
    std::int32_t TotalErrors = 0;
    std::int32_t TotalDirs = 0;
    std::int32_t TotalFiles = 0;

private:
    struct Frame {
        std::int32_t id = 0;
        std::int32_t parentId = 0;
        FolderTotals totals;
        std::int64_t ownErrors = 0;
        // Its own allocation, which its first row carries.
        std::int64_t ownDisk = 0;
        std::size_t subfoldersLeft = 0;
        // The folder's path is path_ up to here.
        std::size_t pathLength = 0;
        FolderRecord record;
    };
    // A finished folder whose totals the sink accepted but may still find failed.
    struct Finished {
        std::int32_t parentId = 0;
        FolderTotals totals;
        std::int64_t ownErrors = 0;
        // The sizes its row was first written with, which a failure of its totals restores.
        std::int64_t firstSize = 0;
        std::int64_t firstDisk = 0;
        bool failed = false;
        bool changed = false; // its totals must be written again
        std::string reason;
    };

    // Writes one entry's row; a failed write leaves a gap in the ids and nothing else.
    std::int32_t InsertEntry(std::string_view name, std::int32_t parentId, std::int32_t fileCount,
                             const ProbedEntry& probe, std::int64_t diskSize = 0,
                             std::uint32_t links = 0);
    // The allocation file i of record adds (none when its inode was counted before), and its
    // link count when above 1, else 0; extra walks record's FileExtras along with i.
    std::int64_t countedDisk(const FolderRecord& record, std::size_t i, std::size_t& extra,
                             std::uint32_t& links);
    // False, writing nothing, when the walk is stopped instead.
    bool enterFolder(FolderSource& source, std::int32_t parentId);
    bool stopRequested();
    void writeFiles(Frame& frame);
    void yieldNow();
    static void countError(Frame& frame);

    // Applies what the sink found failed since the last call, as if those writes had failed
    // at once: the folder's own errors leave TotalErrors, its parent counts one error and
    // loses its totals, and finished folders above it get their totals written again.
    void settleLateFailures();
    void totalsFailed(std::int32_t id, Finished& folder, std::string reason);
    void passUp(std::int32_t parentId, const FolderTotals& change, std::int64_t ownErrors);
    void afterSinkCall();

    RowSink& sink_;
    ScanObserver& observer_;
    bool readAhead_;
    const ScanControl* control_;
    bool stopped_ = false;
    std::int64_t bytesWritten_ = 0;
    std::vector<Frame> frames_;
    std::string path_;
    std::map<std::int32_t, Finished> unsettled_;
    struct Inode {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Inode&) const = default;
    };
    struct InodeHash {
        std::size_t operator()(const Inode& i) const {
            return std::hash<std::uint64_t>()(i.inode * 0x9e3779b97f4a7c15ULL ^ i.device);
        }
    };
    // Inodes with more than one link counted so far in this walk.
    std::unordered_set<Inode, InodeHash> countedInodes_;
    std::chrono::steady_clock::time_point lastYield_;
    unsigned rowsSinceClock_ = 0;
};

} // namespace tarnwick
