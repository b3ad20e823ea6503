#pragma once

#include "compare/SnapshotEntries.h"
#include "compare/TreeDiff.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

// One entry compared: a child of the shown folder, or in a subtree list an entry anywhere
// below it (name then holds its path below the folder, parts joined by "/").
struct ChildChange {
    std::string name; // the stored bytes
    EntryKind kind = EntryKind::File;
    ChangeStatus status = ChangeStatus::Same;
    bool inOld = false;
    bool inNew = false;
    std::int64_t oldSize = 0;
    std::int64_t newSize = 0;
    std::int64_t oldFiles = 0;
    std::int64_t newFiles = 0;
    std::int64_t oldId = 0;
    std::int64_t newId = 0;

    std::int64_t change() const { return sizeChange(oldSize, newSize); }
    std::uint64_t magnitude() const { return changeMagnitude(oldSize, newSize); }
};

// The children of oldFolder and newFolder (either may be null: not in that snapshot),
// read through the PARENTID index and matched by name and kind in one sorted merge.
// Sorted by the magnitude of the change, largest first, then by name. With onDisk the sizes
// are the sizes on disk (0 where a row does not record one). Throws Error or Cancelled.
std::vector<ChildChange> compareChildren(SnapshotReader* oldSide, const StoredEntry* oldFolder,
                                         SnapshotReader* newSide, const StoredEntry* newFolder,
                                         bool onDisk = false);

// The limit largest changes anywhere below the tops of diff, the tops left out.
std::vector<ChildChange> largestChanges(const TreeDiff& diff, std::size_t limit);

} // namespace tarnwick
