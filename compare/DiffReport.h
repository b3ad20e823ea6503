#pragma once

#include "compare/SnapshotComparison.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct ReportOptions {
    bool all = false;               // also the entries whose size stayed the same
    std::optional<std::size_t> top; // at most this many lines of changes
    std::string pathText;           // the --path as given, for the heading
    // When a snapshot's name carries no scan time: the start its own information records
    // (ISO 8601), shown in its place.
    std::optional<std::string> oldStarted;
    std::optional<std::string> newStarted;
    // Why the comparison may mislead (a side incomplete, other options), one line each,
    // shown below the two snapshots.
    std::vector<std::string> caveats;
};

// Receives the report in pieces, in order.
using ReportSink = std::function<void(std::string_view)>;

// For scripts: the header "STATUS\tKIND\tOLD_BYTES\tNEW_BYTES\tDELTA\tPATH", then one line per
// changed entry (every entry with all), tops included, by the magnitude of the change and
// then by PATH. OLD_BYTES is empty for added, NEW_BYTES for removed; DELTA carries "+" when
// positive; PATH is relative to the roots, "." for the root, names escaped.
void writeTsvReport(const Comparison& comparison, const ReportOptions& options,
                    const ReportSink& sink);

// For people: both snapshots, what may make the comparison mislead, which sizes are
// compared where they are sizes on disk, the totals, the counts, and the
// largest changes (20 unless top says otherwise) as an aligned table in binary units; with a top of
// 0 the heading only. Names made safe for a terminal.
void writeHumanReport(const Comparison& comparison, const ReportOptions& options,
                      const ReportSink& sink);

} // namespace tarnwick
