/*
 * Decides whether an entry recorded in a snapshot can be looked at on this machine now. It builds
 * the entry's path from the recorded root and names and, when the entry cannot be looked at, gives
 * the reason in words. checkEntry checks the machine, the recorded root, the names, the lookup and
 * the kind, in that order, and returns at the first refusal.
 */
#include "platform/EntryCheck.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace tarnwick {

namespace {

bool safeName(const std::string& name) {
    // Each name must be one component: not empty, "." or "..", and holding no '/' or NUL, so the
    // joined path stays lexically under root.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

std::optional<std::string> recordedPath(const std::string& root,
                                        const std::vector<std::string>& names) {
    if (root.empty() || root.front() != '/' || root.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // An empty names list gives root itself.
    std::string path = root;
    for (const std::string& name : names) {
        if (!safeName(name)) {
            return std::nullopt;
        }
        path = childPath(path, name);
    }
    return path;
}

EntryCheck checkEntry(const SnapshotOrigin& origin, const std::vector<std::string>& names,
                      bool wasFolder, const std::string& thisMachine) {
    EntryCheck check;
    if (!origin.host || origin.host->empty()) {
        check.refusal = "the snapshot does not say which machine made it";
        return check;
    }
    if (*origin.host != thisMachine) {
        check.refusal = "made on another machine (" + *origin.host + ")";
        return check;
    }
    if (!origin.root) {
        check.refusal = "the snapshot does not record where its folder was";
        return check;
    }
    std::optional<std::string> path = recordedPath(*origin.root, names);
    if (!path) {
        check.refusal = "the snapshot does not name it by a path this system can hold";
        return check;
    }
    // Set before the lookup, so refusals for a missing entry or a changed kind still carry the
    // path.
    check.path = *path;
    struct stat st {};
    // The root is followed through a symbolic link, but a recorded entry is looked at as itself,
    // so a link where a folder was counts as a file. AT_NO_AUTOMOUNT keeps the lookup from
    // mounting anything.
    const int flags = names.empty() ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::fstatat(AT_FDCWD, path->c_str(), &st, flags | AT_NO_AUTOMOUNT) != 0) {
        const int err = errno;
        check.refusal = err == ENOENT || err == ENOTDIR
                            ? "no longer there"
                            : "cannot be looked at: " + systemReason(err);
        return check;
    }
    const bool isFolder = S_ISDIR(st.st_mode);
    if (isFolder != wasFolder) {
        check.refusal = isFolder ? "now a folder, was a file" : "now a file, was a folder";
    }
    return check;
}

} // namespace tarnwick
