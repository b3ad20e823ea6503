#pragma once

#include "platform/FolderReader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What one probe found of an entry itself.
struct ProbedEntry {
    std::int64_t size = 0;
    // Local last-write time as seconds on the local clock (see localClockSeconds).
    std::int64_t localSeconds = 0;
    bool found = false;
    bool hasDate = false;
    // Not found for a reason other than the entry having gone (permission denied, ...): the
    // walk counts it as an error.
    bool failed = false;
    // Space allocated to it on disk, in 512-byte units, up to kManyBlocks; past that the
    // exact figure is kept apart (FileExtra, FolderRecord::ownDiskSize). Four bytes, so that
    // a probe stays 24: a folder of a million files holds a million of them.
    std::uint32_t blocks = 0;
    static constexpr std::uint32_t kManyBlocks = 0xffffffffU;
};
static_assert(sizeof(ProbedEntry) <= 24, "a folder of a million files holds a million probes");

// What a file's probe has no room for, kept apart for the few files that need it: which
// inode a file with hard links is, so that the walk counts its allocation once, and the
// allocation of a file of kManyBlocks blocks or more.
struct FileExtra {
    std::size_t index = 0; // of the file in the folder's probes
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t links = 1; // at most 2^32 - 1
    std::int64_t diskSize = 0;
};

// Everything the walk needs of one folder, read from the file system in one go: its own
// probe, whether it could be listed, how many subfolders follow it, and its files probed.
struct FolderRecord {
    enum class State {
        Listed,
        Unlistable,      // neither its subfolders nor its files could be listed
        Skipped,         // not descended, no error: a kernel pseudo file system
        OtherFileSystem, // not descended, no error: the scan stays on its root's file system
        Stopped,         // the scan was stopped before this folder was read whole: not written
    };

    // The first folder a source hands out carries the walk's root path as given; every other
    // carries its bare name, which the walk joins to its parent's path. Sources thus keep no
    // paths, which would grow with the square of the depth.
    std::string path;
    ProbedEntry probe;
    // The folder's own allocation on disk, in bytes.
    std::int64_t ownDiskSize = 0;
    State state = State::Listed;
    std::size_t subfolderCount = 0;
    // The folder's listing as read (its file names are the files' rows), and the files'
    // probes in the same order.
    FolderListing listing;
    std::vector<ProbedEntry> fileProbes;
    // For the files with more than one link or kManyBlocks blocks, in the order of their probes.
    std::vector<FileExtra> fileExtras;

    std::size_t fileCount() const { return fileProbes.size(); }
    const char* fileName(std::size_t i) const { return listing.file(i); }
    const ProbedEntry& fileProbe(std::size_t i) const { return fileProbes[i]; }
    void addFile(std::string_view name, const ProbedEntry& entry) {
        listing.add(name, false);
        fileProbes.push_back(entry);
    }
    void addFile(std::string_view name, const ProbedEntry& entry, FileExtra extra) {
        extra.index = fileProbes.size();
        fileExtras.push_back(extra);
        addFile(name, entry);
    }
    // How much the record holds, for bounding what is read ahead.
    std::size_t weight() const { return 1 + fileProbes.size(); }
    void clear() {
        path.clear();
        probe = ProbedEntry();
        state = State::Listed;
        subfolderCount = 0;
        listing.clear();
        fileProbes.clear();
        fileExtras.clear();
        ownDiskSize = 0;
    }
};

// Hands out the folders of a tree in walking order: a folder before its subfolders, each
// subfolder with its whole subtree, in listing order.
class FolderSource {
public:
    virtual ~FolderSource() = default;
    // False when the tree is done.
    virtual bool next(FolderRecord& record) = 0;
};

} // namespace tarnwick
