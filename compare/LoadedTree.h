#pragma once

#include "compare/SnapshotEntries.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A subtree of one snapshot in memory: flat nodes, the names in one buffer, each folder's
// children as a run of node indexes. Node 0 is the subtree's top; an empty tree stands for
// nothing at that path.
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
        std::int32_t files = 0; // FILECOUNT
        EntryKind kind = EntryKind::File;
        bool plain = true; // the name holds no byte that the tab-separated output escapes
    };

    bool empty() const { return nodes_.empty(); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(nodes_.size()); }
    const Node& node(std::uint32_t i) const { return nodes_[i]; }
    bool plainName(std::uint32_t i) const { return nodes_[i].plain; }
    std::string_view name(std::uint32_t i) const {
        return std::string_view(names_).substr(nodes_[i].nameOffset, nodes_[i].nameLength);
    }
    // The children of node i; the order may be changed (comparing sorts them by name).
    std::span<std::uint32_t> children(std::uint32_t i) {
        return std::span<std::uint32_t>(children_).subspan(nodes_[i].firstChild,
                                                           nodes_[i].childCount);
    }
    // Sorts every folder's children by name as the tab-separated output writes it, then
    // folders before files. Comparing needs it; a loading thread does it on the side.
    void sortChildrenByName();
    bool sortedByName() const { return sorted_; }
    // True when the subtree came in as one range of ids, false when its folders were
    // read one by one.
    bool loadedAsRange() const { return asRange_; }
    // Memory held, in bytes.
    std::size_t bytes() const;

private:
    friend class TreeBuilder;

    std::vector<Node> nodes_;
    std::string names_;
    std::vector<std::uint32_t> children_;
    bool asRange_ = false;
    bool sorted_ = false;
};

// Loads the subtree at top (a row of lookup's snapshot, folder or file). Ids are handed
// out depth first, so where no row was lost a folder's subtree is the ids from its own to
// its own + DIRCOUNT + FILECOUNT: that range is read in one scan of the primary key and
// checked (every parent inside it, no row missing, the next row outside it). Where the
// check fails, the subtree is walked folder by folder through the PARENTID index.
// Throws Error, or Cancelled when stop asks.
LoadedTree loadSubtree(SnapshotLookup& lookup, const StoredEntry& top,
                       const Cancellation& stop = {});

} // namespace tarnwick
