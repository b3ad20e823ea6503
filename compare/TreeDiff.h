#pragma once

#include "compare/NameOrder.h"
#include "compare/SnapshotEntries.h"
#include "store/LoadedTree.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

// Sorts every folder's children by name as the tab-separated output writes it, then
// folders before files. Comparing needs it; a loading thread does it on the side.
void sortChildrenByName(LoadedTree& tree);

// Two subtrees compared entry by entry. Entries match by their path below the tops and by
// kind (a folder in one and a file in the other are two entries). Entries are held in the
// byte order of their paths as the tab-separated output writes them, walked with each
// folder's children sorted by name: one pass, no path is ever built for sorting.
class TreeDiff {
public:
    static constexpr std::uint32_t kNone = LoadedTree::kNone;

    struct Entry {
        std::uint32_t oldNode = kNone;
        std::uint32_t newNode = kNone;
        std::uint32_t parent = kNone; // kNone for the tops
        EntryKind kind = EntryKind::File;
        ChangeStatus status = ChangeStatus::Same;
    };

    // Either tree may be empty (nothing at that path). With topsAreRoots the tops are the
    // snapshots' roots, whose path "." sorts among their children's names; otherwise the
    // tops share one path that sorts before everything below it. Throws Cancelled.
    TreeDiff(LoadedTree oldTree, LoadedTree newTree, bool topsAreRoots,
             const Cancellation& stop = {});

    std::uint32_t size() const { return static_cast<std::uint32_t>(entries_.size()); }
    const Entry& entry(std::uint32_t i) const { return entries_[i]; }
    bool inOld(std::uint32_t i) const { return entries_[i].oldNode != kNone; }
    bool inNew(std::uint32_t i) const { return entries_[i].newNode != kNone; }
    // Sizes and file counts; 0 on the side where the entry is missing.
    std::int64_t oldSize(std::uint32_t i) const {
        return inOld(i) ? old_.node(entries_[i].oldNode).size : 0;
    }
    std::int64_t newSize(std::uint32_t i) const {
        return inNew(i) ? new_.node(entries_[i].newNode).size : 0;
    }
    std::int64_t oldFiles(std::uint32_t i) const;
    std::int64_t newFiles(std::uint32_t i) const;
    std::int64_t oldId(std::uint32_t i) const;
    std::int64_t newId(std::uint32_t i) const;
    std::int64_t change(std::uint32_t i) const { return sizeChange(oldSize(i), newSize(i)); }
    std::string_view name(std::uint32_t i) const;
    // True when the name holds no byte that the tab-separated output escapes.
    bool plainName(std::uint32_t i) const {
        return inNew(i) ? new_.plainName(entries_[i].newNode) : old_.plainName(entries_[i].oldNode);
    }

    // How many entries have each status (indexed by ChangeStatus).
    const std::array<std::uint64_t, 5>& counts() const { return counts_; }

    // Entry indexes by the magnitude of their change, largest first, then by path. Entries
    // of status same only with withSame; the tops only with withTops; at most limit.
    std::vector<std::uint32_t> ordered(bool withSame, bool withTops, std::size_t limit) const;

    // Appends the names from below the tops down to entry i, joined by "/", each escaped
    // for the tab-separated output when tsv is set. Appends nothing for a top.
    void appendPath(std::uint32_t i, std::string& out, bool tsv) const;

private:
    std::uint64_t orderKey(std::uint32_t i) const {
        return entries_[i].parent == kNone && topsAreRoots_ ? rootKey_ : 2ull * i;
    }
    void walk(const Cancellation& stop);

    LoadedTree old_;
    LoadedTree new_;
    bool topsAreRoots_;
    std::vector<Entry> entries_;
    std::uint64_t rootKey_ = 0;
    std::array<std::uint64_t, 5> counts_{};
};

} // namespace tarnwick
