#pragma once

#include "compare/SnapshotCatalogue.h"
#include "compare/TreeDiff.h"
#include "platform/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// A path given by a person that names nothing in either snapshot, or cannot name anything.
class BadComparePath : public Error {
public:
    using Error::Error;
};

// What a comparison says about each of its two snapshots.
// A comparison by size on disk asked of a snapshot that does not record it.
class NoDiskSize : public Error {
public:
    using Error::Error;
};

struct ComparedSnapshot {
    std::string file;                   // the snapshot file as given
    std::string root;                   // its root row's FILENAME
    std::optional<SnapshotStamp> stamp; // the scan time its file name carries
};

struct Comparison {
    ComparedSnapshot oldSnapshot;
    ComparedSnapshot newSnapshot;
    // The compared subtree's path below the roots (empty: the whole snapshots).
    std::vector<std::string> path;
    std::unique_ptr<TreeDiff> diff;
    bool onDisk = false; // the sizes are sizes on disk

    bool sameRoot() const;
};

// Splits a path below the roots into its names: "a/b", "./a/b/" and "a//b" alike; "." or
// "" is the root. A path starting with "/" is taken below whichever root begins it.
// Throws BadComparePath for ".." and for an absolute path below neither root.
std::vector<std::string> splitComparePath(std::string_view text, std::string_view oldRoot,
                                          std::string_view newRoot);

// Compares two snapshot files, whole or the subtree at pathText, both read at once on two
// threads through read-only connections of their own; with onDisk by their sizes on disk.
// Throws Error naming the file that cannot be opened or read, NoDiskSize naming one that
// does not record sizes on disk when onDisk asks for them, BadComparePath, or Cancelled.
Comparison compareSnapshots(const std::string& oldFile, const std::string& newFile,
                            const std::string& pathText = std::string(),
                            const Cancellation& stop = {}, bool onDisk = false);

} // namespace tarnwick
