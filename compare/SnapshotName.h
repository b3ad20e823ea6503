#pragma once

#include "platform/LocalTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The scan time a snapshot's file name carries: "YYYY-MM-DD hh-nn-ss.sqlite3", or
// "YYYY-MM-DD hh-nn-ss (N).sqlite3" for the N-th snapshot made in the same second.
struct SnapshotStamp {
    LocalTime time;
    int sequence = 1; // 1 for a name without "(N)"

    // Seconds on the local clock from 1970-01-01 00:00:00, for ordering and charts.
    std::int64_t localSeconds() const;
    // "YYYY-MM-DD hh:nn:ss".
    std::string text() const;
};

// The stamp in a file name as a scan makes it (a bare name or a path; the extension in any
// letter case; " (recovered)" allowed), or nothing when the name carries no time.
std::optional<SnapshotStamp> parseSnapshotName(std::string_view name);

// True when a was made before b.
bool madeBefore(const SnapshotStamp& a, const SnapshotStamp& b);

} // namespace tarnwick
