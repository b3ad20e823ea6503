#pragma once

#include "compare/SnapshotCatalogue.h"
#include "compare/SnapshotEntries.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// A snapshot of the catalogue as comparing sees it.
struct CatalogueEntry {
    std::string file;                   // full path
    std::optional<SnapshotStamp> stamp; // the scan time its name carries
    std::optional<std::string> root;    // its root's FILENAME; nothing when it cannot be read
    std::int64_t fileSeconds = 0;       // last change of the file, on the local clock
    std::optional<bool> complete;       // as its information says; nothing: not recorded
    std::optional<std::string> options; // likewise
};

// Reads what comparing needs of file: its name's time, its root, the file's own time.
// Never throws for a file that cannot be read: its root stays unknown.
CatalogueEntry readCatalogueEntry(const std::string& file);

// True when entry a (at place ia of the list) was made before entry b (at place ib): by the
// times in their names where both carry one, else by their places in the list.
bool madeBefore(const CatalogueEntry& a, std::size_t ia, const CatalogueEntry& b, std::size_t ib);

// The snapshot to compare entries[open] with: the newest one made before it whose root is
// the same folder, that went to its end and was scanned with the same options (what a
// snapshot does not record counts as no difference). Nothing when there is none.
std::optional<std::size_t> defaultComparison(const std::vector<CatalogueEntry>& entries,
                                             std::size_t open);

// One snapshot's figure for the history chart.
struct SizePoint {
    std::size_t entry = 0;    // index into the catalogue
    std::int64_t seconds = 0; // scan time from the name, else the file's time (local clock)
    bool timeFromName = false;
    std::int64_t size = 0;
    std::int64_t files = 0;
    std::optional<std::int64_t> diskSize; // where its snapshot records it
    bool onDisk = false;                  // size is the size on disk
};

// The size of the entry at path below the root in every snapshot of entries whose root is
// root, found by walking the path down from each root through the PARENTID index. In the
// catalogue's order; snapshots that cannot be read or lack the path are left out. With
// onDisk the sizes are the sizes on disk when every point's snapshot records them, and
// otherwise all the apparent sizes: one chart never mixes the two. Throws Cancelled when
// stop asks.
std::vector<SizePoint> sizeHistoryOf(const std::vector<CatalogueEntry>& entries,
                                     const std::string& root, const std::vector<std::string>& path,
                                     EntryKind kind, const Cancellation& stop = {},
                                     bool onDisk = false);

} // namespace tarnwick
