#pragma once

#include "compare/SnapshotCatalogue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// A file of the snapshot folder as keeping the latest snapshots sees it.
struct KeepCandidate {
    std::string file;                   // full path
    std::optional<std::string> root;    // its root's FILENAME; nothing for no snapshot
    std::optional<SnapshotStamp> stamp; // the scan time its name carries
    std::optional<std::string> started; // the start its information records (ISO 8601)
};

// The files to erase so that, of the snapshots of root among candidates, keep remain: the
// oldest first, by the time in the name, else the recorded start. The snapshot kept is
// always kept (and counts), whatever its time; a file that is no snapshot, one of another
// root and one whose scan time cannot be told are never chosen. keep of 0 counts as 1.
std::vector<std::string> snapshotsToErase(const std::vector<KeepCandidate>& candidates,
                                          const std::string& root, const std::string& kept,
                                          std::size_t keep);

// What the rule needs of each snapshot file directly in folder (".sqlite3" names, any
// letter case). Throws Error when the folder cannot be listed.
std::vector<KeepCandidate> readKeepCandidates(const std::string& folder);

} // namespace tarnwick
