#pragma once

#include "platform/FileSystem.h"
#include "platform/LocalTime.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// One folder's entries split into subfolders and everything else, each in listing order.
// Names are packed into one buffer so that a folder of a million entries stays small.
class FolderListing {
public:
    size_t folderCount() const { return folders_.size(); }
    size_t fileCount() const { return files_.size(); }
    // NUL-terminated; valid while the listing lives.
    const char* folder(size_t i) const { return names_.data() + folders_[i]; }
    const char* file(size_t i) const { return names_.data() + files_[i]; }

    void clear();
    void add(std::string_view name, bool isFolder);

private:
    std::string names_;
    std::vector<std::uint32_t> folders_;
    std::vector<std::uint32_t> files_;
};

// Reads folders with one pass over the kernel's directory stream; owns the read buffer.
class FolderReader {
public:
    FolderReader();

    // Lists the open folder fd; path only names it in errors. Links are entries, not
    // followed. "." and ".." are left out. Throws Error when the folder cannot be read.
    FolderListing read(int fd, const std::string& path);
    void read(int fd, const std::string& path, FolderListing& into);

    // Once *flag is set, read() returns early with what it listed until then; the caller
    // looks at the flag. Not owned; nullptr for none.
    void setStopFlag(const std::atomic<bool>* flag) { stop_ = flag; }

    // Local dates of what this reader's thread probes.
    LocalClockCache& localClock() { return clock_; }

private:
    std::vector<char> buffer_;
    const std::atomic<bool>* stop_ = nullptr;
    LocalClockCache clock_;
};

// Opens a folder for listing: by path (links followed, as the user named it), or by name
// relative to its parent's descriptor (a link is not followed). Returns an empty fd and
// sets err on failure.
UniqueFd openFolder(const std::string& path, int& err);
UniqueFd openSubfolder(int parentFd, const char* name, int& err);

// Size, time and kind of the entry name inside the folder dirFd, links not followed. On
// failure, err (when given) receives the system's reason.
std::optional<EntryInfo> probeAt(int dirFd, const char* name, int* err = nullptr);

// The same for an open entry, through its descriptor.
std::optional<EntryInfo> probeOpen(int fd, int* err = nullptr);

// True for a failed probe's reason that means the entry is no longer there.
bool entryVanished(int err);

// Kernel pseudo file systems (proc, sysfs, cgroup, ...): their sizes are not disk usage.
bool isPseudoFileSystem(int fd);

} // namespace tarnwick
