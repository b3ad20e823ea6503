#pragma once

#include "platform/FileSystem.h"
#include "platform/FolderReader.h"
#include "platform/UniqueFd.h"
#include "store/RowSink.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct ScanCounters {
    std::int32_t dirs = 0;
    std::int32_t files = 0;
    std::int32_t errors = 0;
};

// What the walk tells the one who runs it. Both calls come on the walking thread.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    // After every row, with the counters as they stand then.
    virtual void rowWritten(const ScanCounters&) {}
    // The walk lets its caller run (a window pumps its events here).
    virtual void yieldPoint(const ScanCounters&) {}
};

// A folder's totals: folders, files and bytes below it, and errors in and below it.
struct FolderTotals {
    std::int64_t folders = 0;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t errors = 0;
};

// Size and last-write time of the entry name in dirFd (or a path, with AT_FDCWD), links not
// followed; nothing when no entry is found there.
std::optional<EntryInfo> ProbeEntry(int dirFd, const char* name);

// The tree walk. Ids go out 1, 2, 3, ... in writing order: a folder before its contents,
// then each subfolder with its whole subtree, then the folder's files, in listing order.
// The walk keeps no recursion on the machine stack, so depth is bounded by memory only.
class Scanner {
public:
    Scanner(RowSink& sink, ScanObserver& observer);

    // Walks the folder at path, exactly as given, under parentId. Returns the folder's id and
    // fills its totals. Throws Error when the folder's own totals cannot be written; rows
    // written until then stay.
    std::int32_t ScanFolder(const std::string& path, std::int32_t parentId, FolderTotals& totals);

    ScanCounters counters() const { return {TotalDirs, TotalFiles, TotalErrors}; }

    std::int32_t LAstFileID = 0;
    std::int32_t TotalErrors = 0;
    std::int32_t TotalDirs = 0;
    std::int32_t TotalFiles = 0;

private:
    struct Frame {
        std::string path;
        UniqueFd fd;
        std::int32_t id = 0;
        std::uint64_t device = 0;
        FolderTotals totals;
        std::int64_t ownErrors = 0;
        FolderListing listing;
        size_t nextFolder = 0;
    };

    // Writes one entry's row; a failed write leaves a gap in the ids and nothing else.
    std::int32_t InsertEntry(int dirFd, const char* probeName, std::string_view name,
                             std::int32_t parentId, std::int32_t fileCount, std::int64_t& size,
                             std::optional<EntryInfo>* info = nullptr);
    void enterFolder(std::string path, int parentFd, const char* probeName, std::int32_t parentId,
                     const std::optional<std::uint64_t>& parentDevice);
    void writeFiles(Frame& frame);
    static void countError(Frame& frame);

    RowSink& sink_;
    ScanObserver& observer_;
    FolderReader reader_;
    std::deque<Frame> frames_;
};

} // namespace tarnwick
