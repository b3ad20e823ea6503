/*
 * Compares two snapshot files, either whole or below one path. Each Side opens a reader and reads
 * its root. The given path is then split into names relative to the roots, and each side finds its
 * top entry there. The two subtrees are loaded, prepared and sorted at the same time: one on a
 * helper thread and one on the calling thread. Both trees then move into a TreeDiff, which the
 * returned Comparison holds.
 */
#include "compare/SnapshotComparison.h"

#include "compare/TreeDiff.h"
#include "platform/Error.h"
#include "store/SubtreeLoader.h"

#include <exception>
#include <thread>

namespace tarnwick {

namespace {

// One snapshot opened, its root read and the compared subtree's top found.
struct Side {
    // The root is read as soon as the file opens, before the path is resolved or either side
    // starts loading.
    explicit Side(const std::string& file) : reader(file) { reader.root(); }

    SnapshotReader reader;
    std::optional<StoredEntry> top;
    LoadedTree tree;
};

std::vector<std::string> splitParts(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The <= lets the loop see the empty part after a trailing slash, and lets it run once for
    // empty text. Empty parts and "." are dropped, so "./a//b/" gives {"a", "b"}.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view part = text.substr(start, end - start);
        // ".." is refused rather than resolved, so a path never climbs above the roots.
        if (part == "..") {
            throw BadComparePath("--path cannot go up with \"..\": " + std::string(text));
        }
        if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        // On the last part, end equals text.size(). start then passes the end and the loop stops.
        start = end + 1;
    }
    return parts;
}

// The rest of path below root, or nothing when path does not lie below it.
std::optional<std::string_view> below(std::string_view path, std::string_view root) {
    // Roots are compared without trailing slashes. For the root "/data/", the path "/data/a/b"
    // gives "a/b" and "/data" gives an empty rest.
    root = normalRoot(root);
    if (path == root) {
        return std::string_view();
    }
    // Every absolute path lies below "/", so only the leading slash is dropped.
    if (root == "/") {
        return path.substr(1);
    }
    // The slash check keeps "/datax" from counting as below "/data".
    if (path.size() > root.size() && path.substr(0, root.size()) == root &&
        path[root.size()] == '/') {
        return path.substr(root.size() + 1);
    }
    return std::nullopt;
}

} // namespace

bool Comparison::sameRoot() const {
    return normalRoot(oldSnapshot.root) == normalRoot(newSnapshot.root);
}

std::vector<std::string> splitComparePath(std::string_view text, std::string_view oldRoot,
                                          std::string_view newRoot) {
    // The new root is tried first, so when both roots begin the path, the new root decides the
    // rest.
    if (!text.empty() && text.front() == '/') {
        std::optional<std::string_view> rest = below(text, newRoot);
        if (!rest) {
            rest = below(text, oldRoot);
        }
        if (!rest) {
            throw BadComparePath("--path " + std::string(text) +
                                 " lies below neither snapshot's root; give it relative to "
                                 "the roots");
        }
        return splitParts(*rest);
    }
    return splitParts(text);
}

Comparison compareSnapshots(const std::string& oldFile, const std::string& newFile,
                            const std::string& pathText, const Cancellation& stop, bool onDisk) {
    // The old file opens first, so its error is the one reported when neither file can be opened.
    Side oldSide(oldFile);
    Side newSide(newFile);
    if (onDisk) {
        // Both sides are checked before any loading starts, so asking for sizes on disk fails at
        // once for a snapshot that lacks them.
        for (Side* side : {&oldSide, &newSide}) {
            if (!side->reader.hasDiskSize()) {
                throw NoDiskSize(side->reader.path() +
                                 ": the snapshot does not record sizes on disk (it was made "
                                 "before they were recorded)");
            }
        }
    }
    // The cancellation is set after the checks. From here on, a stop request interrupts the
    // readers' running queries.
    oldSide.reader.setCancellation(stop);
    newSide.reader.setCancellation(stop);

    Comparison result;
    result.oldSnapshot = {oldFile, oldSide.reader.root().filename, parseSnapshotName(oldFile)};
    result.newSnapshot = {newFile, newSide.reader.root().filename, parseSnapshotName(newFile)};
    result.path = splitComparePath(pathText, result.oldSnapshot.root, result.newSnapshot.root);
    // A side with no entry at the path keeps an empty tree, which stands for nothing at that path.
    oldSide.top = oldSide.reader.find(result.path);
    newSide.top = newSide.reader.find(result.path);
    if (!oldSide.top && !newSide.top) {
        throw BadComparePath("--path " + pathText + " is in neither snapshot");
    }
    // Where one side holds a folder and the other a file there, the diff holds both.

    // The two sides load at once: each reader is used by its own thread only.
    std::exception_ptr failure;
    // The lambda catches every exception, because an exception escaping a std::thread would call
    // std::terminate. It captures the sides by reference.
    std::thread other([&] {
        try {
            if (oldSide.top) {
                oldSide.tree = loadSubtree(oldSide.reader, *oldSide.top, stop);
                oldSide.tree.releaseParents();
                if (onDisk) {
                    oldSide.tree.measureOnDisk();
                }
                sortChildrenByName(oldSide.tree);
            }
        } catch (...) {
            failure = std::current_exception();
        }
    });
    std::exception_ptr ownFailure;
    try {
        if (newSide.top) {
            newSide.tree = loadSubtree(newSide.reader, *newSide.top, stop);
            newSide.tree.releaseParents();
            if (onDisk) {
                newSide.tree.measureOnDisk();
            }
            sortChildrenByName(newSide.tree);
        }
    } catch (...) {
        ownFailure = std::current_exception();
    }
    // The thread is joined before any rethrow, so it never outlives the sides it uses. When both
    // sides fail, the old side's error is the one reported.
    other.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (ownFailure) {
        std::rethrow_exception(ownFailure);
    }
    result.onDisk = onDisk;
    result.diff = std::make_unique<TreeDiff>(std::move(oldSide.tree), std::move(newSide.tree),
                                             result.path.empty(), stop);
    return result;
}

} // namespace tarnwick
