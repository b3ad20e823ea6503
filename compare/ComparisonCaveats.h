#pragma once

#include "store/SnapshotInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

// How a person calls the two sides of a comparison: the window speaks of the snapshot it
// shows and the other one, tarnwick-diff of the old and the new one.
struct CaveatSides {
    std::string first = "this snapshot"; // lower case; capitalised where a line begins
    std::string second = "the other snapshot";
    std::string firstShort = "this one"; // the same side named a second time in a line
    std::string secondShort = "the other one";

    static CaveatSides oldAndNew() {
        return {"the old snapshot", "the new snapshot", "the old one", "the new one"};
    }
};

// The lines that say why a comparison of first with second may mislead, one sentence each,
// in order: a side whose scan did not go to its end or lost rows, then options that differ.
// What a snapshot does not record (older snapshots) is never taken as a difference. The
// options are quoted as recorded: the caller makes them safe for its output. Empty when the
// two were scanned alike and to their ends.
std::vector<std::string> comparisonCaveats(const SnapshotInfo& first, const SnapshotInfo& second,
                                           const CaveatSides& sides = {});

// The line that says a comparison asked to measure by size on disk falls back to the
// apparent sizes, because first or second (or both) do not record sizes on disk; empty when
// both do.
std::string diskSizeCaveat(bool firstHasDiskSize, bool secondHasDiskSize,
                           const CaveatSides& sides = {});

// A count as people read it, grouped by thousands with commas: "52,113".
std::string groupedCount(std::int64_t value);

} // namespace tarnwick
