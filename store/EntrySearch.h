#pragma once

#include "store/Cancellation.h"
#include "store/LoadedTree.h"
#include "store/SnapshotRows.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnwick {

class SnapshotReader;

// What a search below one entry reads from a snapshot: the entry's whole subtree (through
// the one loader, with its checks and memory budget) and, for the entries a search keeps,
// their stored modification times. FILEDATETIME holds seconds on the local clock; a value
// that is not a number reads as unknown.
class EntrySearchSource {
public:
    // Reads the subtree of top (a row of reader's snapshot). Throws Error, or Cancelled.
    static EntrySearchSource load(SnapshotReader& reader, const StoredEntry& top,
                                  const Cancellation& stop = {});

    const LoadedTree& tree() const { return tree_; }

    // The modification times of the given nodes of tree(), in their order. Many nodes are
    // read in one pass over their id span, few one by one. Throws Error, or Cancelled.
    std::vector<std::optional<std::int64_t>> modified(SnapshotReader& reader,
                                                      std::span<const std::uint32_t> nodes,
                                                      const Cancellation& stop = {}) const;

private:
    LoadedTree tree_;
};

} // namespace tarnwick
