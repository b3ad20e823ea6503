#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

// What a probe reads of one entry itself; links are not followed.
struct EntryInfo {
    std::int64_t size = 0;
    std::time_t modified = 0;
    bool isFolder = false;
    std::uint64_t device = 0;
    // Space allocated to it (st_blocks x 512): less than size for a sparse file.
    std::int64_t diskSize = 0;
    // Names the inode has; above 1 for a file with hard links.
    std::uint64_t links = 1;
    std::uint64_t inode = 0;
};

// The entry at path, or nothing when there is none (or it cannot be looked at).
std::optional<EntryInfo> probePath(const std::string& path);

// The file's device and inode (links followed), or nothing when there is no file at path.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fileIdentity(const std::string& path);

// Creates an empty file at path; fails, leaving any existing file alone, when one exists.
// Throws SystemError.
void createNewFile(const std::string& path);

// folder + "/" + name, without doubling a separator the folder already ends in.
std::string childPath(const std::string& folder, const std::string& name);

// The folder of the running executable, ending in "/". Throws Error.
std::string programFolder();

// True when path names an existing entry that is not a folder (links followed).
bool fileExists(const std::string& path);

// True when path names an existing folder (links followed).
bool folderExists(const std::string& path);

// Copies source to target; fails, leaving any existing target untouched, when target
// exists. A partly written target is removed. Throws Error naming target and reason.
void copyFileNoOverwrite(const std::string& source, const std::string& target);

// Throws Error naming path and reason.
void eraseFile(const std::string& path);

// The regular files directly in a folder, in listing order, hidden ones included. A link
// counts as what it points to: a link to a regular file is listed, a link to a folder, a
// broken link, a FIFO, a socket or a device is not. Throws Error.
std::vector<std::string> listFileNames(const std::string& folder);

// path made absolute without asking the file system about its parts: a relative path is
// joined to the working folder (as the shell names it, links not resolved), and empty, "."
// and ".." components are taken away by their text. "rel/../x/." in /home/ann gives
// "/home/ann/x"; ".." of "/" is "/". Throws Error when the working folder is unknown.
std::string absolutePath(const std::string& path);

} // namespace tarnwick
