#pragma once

#include "compare/SnapshotCatalogue.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// What the "Compared with:" chooser says of one snapshot.
struct ChoiceFacts {
    std::string file;                   // full path
    std::optional<SnapshotStamp> stamp; // its scan time
    std::optional<std::string> root;    // the scanned folder; nothing when unknown
    std::optional<bool> complete;       // nothing: not recorded
    std::optional<std::string> options;
};

// The facts of the snapshot at path: its information, else what its rows say. Never throws.
ChoiceFacts readChoiceFacts(const std::string& path);

// The order the chooser lists choices in: grouped by root, the open snapshot's root first,
// the other roots by name, unknown ones last; newest first in each group, snapshots without
// a scan time after those with one, in the catalogue's order. Indexes into choices.
std::vector<std::size_t> choiceOrder(const std::vector<ChoiceFacts>& choices,
                                     const std::optional<std::string>& openRoot);

// One choice's line: its date (or its name), its root, and its marks ("incomplete", "other
// options" where open was scanned otherwise). Fields are separated by two spaces and a
// middle dot.
std::string choiceLabel(const ChoiceFacts& choice, const ChoiceFacts& open);

} // namespace tarnwick
