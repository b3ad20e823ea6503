#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Where a snapshot's entries lay when it was made, as the snapshot records it.
struct SnapshotOrigin {
    std::optional<std::string> host; // the machine that scanned
    std::optional<std::string> root; // the scanned folder's absolute path, bytes
};

// Whether an action on a recorded entry may touch the file system now, and where.
struct EntryCheck {
    std::string path;    // the entry's absolute path (bytes); empty when it cannot be told
    std::string refusal; // why no action may run, for a person; empty when they may
    bool allowed() const { return refusal.empty(); }
};

// The absolute path of the entry at names below the recorded root, or nothing when the root
// is not absolute or a name could lead elsewhere (empty, ".", "..", holding "/" or NUL): the
// snapshot is outside input, and its names must not steer the path out of the entry's
// folder.
std::optional<std::string> recordedPath(const std::string& root,
                                        const std::vector<std::string>& names);

// Checks that the snapshot was made on thisMachine and that its entry at names (below the
// root; empty for the root) still exists at its path with the kind it had. The entry itself
// is looked at without following a link, as the scan recorded it; the root, which the scan
// entered whatever it was, through one. Never throws.
EntryCheck checkEntry(const SnapshotOrigin& origin, const std::vector<std::string>& names,
                      bool wasFolder, const std::string& thisMachine);

} // namespace tarnwick
