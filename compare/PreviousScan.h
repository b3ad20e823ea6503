#pragma once

#include "scan/ScanEstimate.h"

#include <optional>
#include <string>

namespace tarnwick {

// What the snapshot at path says of its scan: its own information and its root's total.
// Never throws: a file that cannot be read whole says nothing.
PastScan readPastScan(const std::string& path);

// The figures of the newest complete snapshot in folder of root scanned with options (see
// baselineOf), read from the snapshots' own information. Nothing when the folder holds none
// or cannot be listed. Never throws.
std::optional<ScanBaseline> previousScanOf(const std::string& folder, const std::string& root,
                                           const std::string& options);

} // namespace tarnwick
