#pragma once

#include "compare/FindFilters.h"
#include "store/Cancellation.h"
#include "store/EntrySearch.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class SnapshotReader;

// What to list below an entry: its files (or its folders, by their totals) whose name
// matches, at least minSize large and, with olderThan, modified before it; ranked by size
// (FILESIZE, or DISKSIZE with onDisk), largest first, then by path as the tab-separated
// output writes it, byte by byte.
struct FileSearchQuery {
    EntryKind kind = EntryKind::File;
    NameGlobs names;
    std::int64_t minSize = 0;
    std::optional<std::int64_t> olderThan; // seconds on the local clock
    bool onDisk = false;
    std::optional<std::size_t> top; // keep the first N
};

// The subtree a search runs over, with the path of its top below the snapshot's root. Read
// once, searched many times (the window filters it as the user types).
struct SearchSubtree {
    EntrySearchSource source;
    std::vector<std::string> topPath;
};

class FileSearchResult {
public:
    struct Row {
        std::uint32_t node; // in tree()
        std::optional<std::int64_t> modified;
    };

    const LoadedTree& tree() const { return subtree_->source.tree(); }
    const std::vector<std::string>& topPath() const { return subtree_->topPath; }
    // The entries listed, in order.
    const std::vector<Row>& rows() const { return rows_; }
    // Every matching entry, listed or not, in no order.
    const std::vector<std::uint32_t>& matched() const { return matched_; }
    // The ranking size of all matching entries together, and of the top (saturating).
    std::int64_t matchedTotal() const { return matchedTotal_; }
    std::int64_t topTotal() const;
    bool onDisk() const { return onDisk_; }
    // Files or folders, as the query asked.
    EntryKind kind() const { return kind_; }
    // True when the snapshot records sizes on disk.
    bool hasDiskSize() const;
    std::int64_t size(std::uint32_t node) const { return tree().node(node).size; }
    std::int64_t diskSize(std::uint32_t node) const;
    std::int64_t rankSize(std::uint32_t node) const {
        return onDisk_ ? diskSize(node) : size(node);
    }

    // The names from below the snapshot's root down to node.
    std::vector<std::string> parts(std::uint32_t node) const;
    // The names from below the subtree's top down to node (empty for the top).
    std::vector<std::string> partsBelowTop(std::uint32_t node) const;
    // The path below the snapshot's root, names joined by "/"; escaped as the tab-separated
    // output writes names (\\, \t, \n, \r), or raw. "." for the root.
    void appendPath(std::uint32_t node, std::string& out, bool escaped) const;

private:
    friend FileSearchResult searchFiles(SnapshotReader&, std::shared_ptr<const SearchSubtree>,
                                        const FileSearchQuery&, const Cancellation&);

    std::shared_ptr<const SearchSubtree> subtree_;
    std::vector<Row> rows_;
    std::vector<std::uint32_t> matched_;
    std::int64_t matchedTotal_ = 0;
    bool onDisk_ = false;
    EntryKind kind_ = EntryKind::File;
};

// Reads the subtree at path below the snapshot's root (an entry of either kind, a folder
// first); nothing when no entry is there. Throws Error, or Cancelled.
std::shared_ptr<const SearchSubtree> loadSearchSubtree(SnapshotReader& reader,
                                                       const std::vector<std::string>& path,
                                                       const Cancellation& stop = {});
// The same for the entry top, whose path is topPath.
std::shared_ptr<const SearchSubtree> loadSearchSubtree(SnapshotReader& reader,
                                                       const StoredEntry& top,
                                                       std::vector<std::string> topPath,
                                                       const Cancellation& stop = {});

// Runs query over subtree, reading modification times through reader (the same snapshot).
// Throws Error (also for onDisk on a snapshot without sizes on disk), or Cancelled.
FileSearchResult searchFiles(SnapshotReader& reader, std::shared_ptr<const SearchSubtree> subtree,
                             const FileSearchQuery& query, const Cancellation& stop = {});

} // namespace tarnwick
