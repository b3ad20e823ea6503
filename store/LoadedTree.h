#pragma once

#include "store/SnapshotRows.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A subtree of one snapshot in memory, the one tree every view reads: flat nodes, parents
// before their children, the names in one buffer, each folder's children as a run of node
// indexes. Node 0 is the subtree's top; an empty tree stands for nothing at that path.
// Built once, then only read (sorting children aside), so threads may share it.
class LoadedTree {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    struct Node {
        std::int64_t id = 0;
        std::int64_t size = 0;
        std::uint32_t nameOffset = 0;
        std::uint32_t nameLength = 0;
        std::uint32_t firstChild = 0;
        std::uint32_t childCount = 0;
        std::int64_t diskSize = 0; // DISKSIZE; 0 when unknown
        std::int32_t files = 0;    // FILECOUNT
        std::uint16_t links = 1;   // LINKS, at most 65535
        EntryKind kind = EntryKind::File;
        bool plain = true; // the name holds no byte that the tab-separated output escapes
    };

    bool empty() const { return nodes_.empty(); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(nodes_.size()); }
    const Node& node(std::uint32_t i) const { return nodes_[i]; }
    // The node's parent; kNone for node 0. Not after releaseParents().
    std::uint32_t parent(std::uint32_t i) const { return parents_[i]; }
    // Lets go of the parent links, for a reader that walks down only.
    void releaseParents() { std::vector<std::uint32_t>().swap(parents_); }
    // Hands the names' buffer over (name offsets index it); name() reads nothing after.
    std::string takeNames() { return std::move(names_); }
    bool plainName(std::uint32_t i) const { return nodes_[i].plain; }
    // A file's name, a folder's last path part.
    std::string_view name(std::uint32_t i) const {
        return std::string_view(names_).substr(nodes_[i].nameOffset, nodes_[i].nameLength);
    }
    // The children of node i, in the order read; a reader may reorder them. Empty for every
    // node of a tree taken without its child lists.
    std::span<std::uint32_t> children(std::uint32_t i) {
        return std::span<std::uint32_t>(children_).subspan(nodes_[i].firstChild,
                                                           nodes_[i].childCount);
    }
    std::span<const std::uint32_t> children(std::uint32_t i) const {
        return std::span<const std::uint32_t>(children_).subspan(nodes_[i].firstChild,
                                                                 nodes_[i].childCount);
    }
    // Set by whoever sorted every folder's children by name (comparing does).
    void markSortedByName() { sorted_ = true; }
    bool sortedByName() const { return sorted_; }
    // True when the snapshot records sizes on disk (Node::diskSize).
    bool hasDiskSize() const { return diskSize_; }
    // True when the subtree came in as one range of ids, false when its folders were
    // read by parent.
    bool loadedAsRange() const { return asRange_; }
    // Memory held, in bytes.
    std::size_t bytes() const;

private:
    friend class TreeBuilder;

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> parents_;
    std::string names_;
    std::vector<std::uint32_t> children_;
    bool asRange_ = false;
    bool sorted_ = false;
    bool diskSize_ = false;
};

} // namespace tarnwick
