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
    // Its link count, at most 2^32 - 1; above 1 for a file with hard links.
    std::uint32_t links = 1;
    // Space allocated to it on disk.
    std::int64_t diskSize = 0;
};
static_assert(sizeof(ProbedEntry) <= 32, "a folder of a million files holds a million probes");

// A file of a folder with more than one link: which inode it is, so that the walk counts its
// allocation once. Kept apart from the probes, which most files need no room for.
struct LinkedFile {
    std::size_t index = 0; // of the file in the folder's probes
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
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
    State state = State::Listed;
    std::size_t subfolderCount = 0;
    // The folder's listing as read (its file names are the files' rows), and the files'
    // probes in the same order.
    FolderListing listing;
    std::vector<ProbedEntry> fileProbes;
    // The files with more than one link, in the order of their probes.
    std::vector<LinkedFile> linkedFiles;

    std::size_t fileCount() const { return fileProbes.size(); }
    const char* fileName(std::size_t i) const { return listing.file(i); }
    const ProbedEntry& fileProbe(std::size_t i) const { return fileProbes[i]; }
    void addFile(std::string_view name, const ProbedEntry& entry) {
        listing.add(name, false);
        fileProbes.push_back(entry);
    }
    // A file with more than one link, as the inode it names.
    void addFile(std::string_view name, const ProbedEntry& entry, std::uint64_t device,
                 std::uint64_t inode) {
        if (entry.links > 1) {
            linkedFiles.push_back(LinkedFile{fileProbes.size(), device, inode});
        }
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
        linkedFiles.clear();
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
