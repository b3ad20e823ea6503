/*
 * Chooses where snapshots and their template live, and makes the snapshots' folder.
 * snapshotPlaceFor gathers the running program's facts and passes them to chooseSnapshotPlace,
 * which looks at nothing else. createFolders then builds a chosen folder.
 */
#include "platform/DataFolder.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace tarnwick {

namespace {

constexpr const char* kTemplateName = "Tarnwick.empty.sqlite3";

bool isAbsolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

// Tidied, ending in "/".
std::string asFolder(const std::string& path) {
    // Resolves "." and ".." without touching the disk.
    std::string tidy = std::filesystem::path(path).lexically_normal().string();
    if (tidy.empty() || tidy.back() != '/') {
        tidy += '/';
    }
    return tidy;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string accountHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no set limit, hence the 16384. A failed or empty lookup gives
    // an empty home, which chooseSnapshotPlace treats as not absolute.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return std::string();
    }
    return found->pw_dir;
}

} // namespace

SnapshotPlace chooseSnapshotPlace(const PlaceInputs& in) {
    const std::string besideProgram = in.programFolder + kTemplateName;
    if (in.programHoldsTemplate && in.programFolderWritable) {
        return SnapshotPlace{in.programFolder, besideProgram, false};
    }
    std::string data;
    // A relative or empty XDG_DATA_HOME is passed over in favour of the home folder.
    if (isAbsolute(in.xdgDataHome)) {
        data = in.xdgDataHome;
    } else if (isAbsolute(in.home)) {
        data = childPath(in.home, ".local/share");
    } else {
        throw Error("No home folder to keep snapshots in: set HOME or XDG_DATA_HOME");
    }
    return SnapshotPlace{asFolder(childPath(data, "tarnwick")),
                         in.programHoldsTemplate ? besideProgram
                                                 : asFolder(in.installedShare) + kTemplateName,
                         true};
}

SnapshotPlace snapshotPlaceFor(const std::string& shareFromProgram) {
    PlaceInputs in;
    in.programFolder = programFolder();
    in.programHoldsTemplate = fileExists(in.programFolder + kTemplateName);
    in.programFolderWritable = ::access(in.programFolder.c_str(), W_OK | X_OK) == 0;
    in.xdgDataHome = environment("XDG_DATA_HOME");
    in.home = environment("HOME");
    if (!isAbsolute(in.home)) {
        in.home = accountHome();
    }
    // With "../share/tarnwick" and a program in /usr/bin/, this gives /usr/share/tarnwick/.
    in.installedShare = asFolder(in.programFolder + shareFromProgram);
    return chooseSnapshotPlace(in);
}

void createFolders(const std::string& folder) {
    std::string path;
    size_t at = 0;
    while (at < folder.size()) {
        // Starting past at steps over the slash there, so "/a/b" yields "/a" then "/a/b". Doubled
        // or trailing slashes give prefixes ending in '/', which are skipped below.
        size_t slash = folder.find('/', at + 1);
        if (slash == std::string::npos) {
            slash = folder.size();
        }
        path = folder.substr(0, slash);
        at = slash;
        if (path.empty() || path.back() == '/') {
            continue;
        }
        // New folders get 0700 less the umask bits, and existing ones keep their mode. A name
        // taken by something other than a folder is reported as ENOTDIR.
        if (::mkdir(path.c_str(), 0700) != 0) {
            int err = errno;
            if (err == EEXIST && folderExists(path)) {
                continue;
            }
            throwSystemError("Cannot create the folder", path, err == EEXIST ? ENOTDIR : err);
        }
    }
}

} // namespace tarnwick
