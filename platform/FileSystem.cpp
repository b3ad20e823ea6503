/*
 * Wraps the POSIX calls the program makes on whole paths: probing entries with or without
 * following links, creating and copying files without overwriting, erasing, listing a folder's
 * regular files and making a path absolute by its text. Failures the caller must see are thrown as
 * SystemError through throwSystemError, with the errno taken at the failing call. Queries that
 * only ask whether something is there return nothing or false instead. Descriptors are held in
 * UniqueFd, so an early throw closes them. listFileNames takes its raw listing from FolderReader
 * and then filters it with a stat that follows links.
 */
#include "platform/FileSystem.h"

#include "platform/Error.h"
#include "platform/FolderReader.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace tarnwick {

std::optional<EntryInfo> probePath(const std::string& path) {
    struct stat st {};
    // AT_NO_AUTOMOUNT keeps the probe from mounting an automount point just by looking at it.
    if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
        return std::nullopt;
    }
    // Only the first four fields are filled here; diskSize, links and inode keep EntryInfo's
    // defaults.
    return EntryInfo{st.st_size, st.st_mtime, S_ISDIR(st.st_mode), st.st_dev};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> fileIdentity(const std::string& path) {
    struct stat st {};
    // Plain stat follows links, so two paths that reach one file through a link give the same
    // pair.
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return std::make_pair(static_cast<std::uint64_t>(st.st_dev),
                          static_cast<std::uint64_t>(st.st_ino));
}

void createNewFile(const std::string& path) {
    // O_CREAT with O_EXCL fails with EEXIST when anything is already at path, even a dangling
    // link. The descriptor closes when fd leaves scope, leaving an empty file.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) {
        throwSystemError("Cannot create", path, errno);
    }
}

std::string childPath(const std::string& folder, const std::string& name) {
    // Examples: "/" with "a" gives "/a", "/home" with "a" gives "/home/a", and an empty folder
    // gives "/a".
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

std::string programFolder() {
    std::string buffer(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
        throwSystemError("Cannot find the program file", "/proc/self/exe", errno);
    }
    // readlink returns a byte count and writes no NUL, so the buffer is cut to n.
    buffer.resize(static_cast<size_t>(n));
    // When there is no "/", rfind gives npos, npos + 1 wraps to 0 and the result is empty.
    // Otherwise the slash is kept: "/opt/t/bin/run" gives "/opt/t/bin/".
    return buffer.substr(0, buffer.rfind('/') + 1);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool folderExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void copyFileNoOverwrite(const std::string& source, const std::string& target) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) {
        throwSystemError("Cannot read", source, errno);
    }
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out) {
        throwSystemError("Cannot create", target, errno);
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        // errno is saved before any later call can change it; it only matters when n is negative.
        int err = errno;
        if (n < 0 && err == EINTR) {
            continue;
        }
        if (n < 0) {
            // The output is closed before the partial target is unlinked and the error thrown; the
            // input closes when in leaves scope.
            out.reset();
            ::unlink(target.c_str());
            throwSystemError("Cannot read", source, err);
        }
        // write may take fewer bytes than asked, so the loop resumes at done until the whole chunk
        // is written.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.get(), buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w < 0) {
                err = errno;
                out.reset();
                ::unlink(target.c_str());
                throwSystemError("Cannot write", target, err);
            }
            done += w;
        }
    }
    // close is checked because a deferred write error can first appear there. release hands the
    // descriptor over, so UniqueFd does not close it a second time.
    if (::close(out.release()) != 0) {
        int err = errno;
        ::unlink(target.c_str());
        throwSystemError("Cannot write", target, err);
    }
}

void eraseFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) {
        throwSystemError("Cannot erase", path, errno);
    }
}

std::vector<std::string> listFileNames(const std::string& folder) {
    // One descriptor serves both the listing and every per-name fstatat, so names are looked up in
    // the folder that was listed.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        throwSystemError("Cannot list", folder, errno);
    }
    FolderReader reader;
    FolderListing listing = reader.read(fd.get(), folder);
    std::vector<std::string> names;
    // fileCount counts every entry that is not a subfolder, so it is an upper bound for the
    // reserve.
    names.reserve(listing.fileCount());
    for (size_t i = 0; i < listing.fileCount(); ++i) {
        // Followed, so that a link counts as its target; stat never blocks on a FIFO.
        struct stat st {};
        if (::fstatat(fd.get(), listing.file(i), &st, 0) == 0 && S_ISREG(st.st_mode)) {
            names.emplace_back(listing.file(i));
        }
    }
    return names;
}

namespace {

// The working folder as the shell names it ($PWD, when it still is this folder and holds no
// "." or ".." parts), else as the system resolves it.
std::string workingFolder() {
    if (const char* pwd = std::getenv("PWD"); pwd != nullptr && pwd[0] == '/') {
        const std::string logical = pwd;
        const bool clean = logical.find("/./") == std::string::npos &&
                           logical.find("/../") == std::string::npos && !logical.ends_with("/.") &&
                           !logical.ends_with("/..");
        struct stat there {};
        struct stat here {};
        // $PWD is used only when it names the same device and inode as "." right now; otherwise
        // getcwd decides.
        if (clean && ::stat(logical.c_str(), &there) == 0 && ::stat(".", &here) == 0 &&
            there.st_dev == here.st_dev && there.st_ino == here.st_ino) {
            return logical;
        }
    }
    std::string buffer(PATH_MAX, '\0');
    // getcwd fails with ERANGE while the buffer is too short. The buffer doubles until the path
    // fits, and any other errno is thrown.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            throwSystemError("Cannot find the working folder", ".", errno);
        }
        buffer.resize(buffer.size() * 2);
    }
    // getcwd writes a NUL-terminated string, so measuring up to the NUL trims the unused tail.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

} // namespace

std::string absolutePath(const std::string& path) {
    const std::string joined =
        !path.empty() && path[0] == '/' ? path : workingFolder() + "/" + path;
    // The parts are views into joined, which outlives them.
    std::vector<std::string_view> parts;
    const std::string_view text(joined);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view part = text.substr(start, end - start);
        // ".." drops the last kept part and is ignored at the root. Example: "/x//y/../../../z"
        // keeps x and y, pops y, pops x, ignores the third "..", keeps z and gives "/z".
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string_view part : parts) {
        result += '/';
        result += part;
    }
    // An empty result means every part was dropped, as for "/" or "/.."; it is returned as the
    // root.
    return result.empty() ? "/" : result;
}

} // namespace tarnwick
