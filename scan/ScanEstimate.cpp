/*
 * Picks a past scan to compare with and turns a running scan's counts into rates, percentages and
 * time left. baselineOf keeps the newest complete scan of the same root and options; estimateScan
 * blends the time left from the current rate with the baseline's duration scaled by the work left.
 */
#include "scan/ScanEstimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

std::string_view withoutTrailingSlashes(std::string_view root) {
    // size > 1 keeps a lone slash: "///" becomes "/", "/a//" becomes "/a".
    while (root.size() > 1 && root.back() == '/') {
        root.remove_suffix(1);
    }
    return root;
}

int percentOf(std::int64_t part, std::int64_t whole) {
    const double share = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
    // whole must be positive, which both callers in estimateScan check; 250 of 1000 gives 25, 1200
    // of 1000 is held at 99, and a negative part at 0.
    return static_cast<int>(std::clamp(std::floor(share), 0.0, 99.0));
}

} // namespace

std::optional<ScanBaseline> baselineOf(const std::vector<PastScan>& past, std::string_view root,
                                       std::string_view options) {
    const std::string_view wanted = withoutTrailingSlashes(root);
    const PastScan* best = nullptr;
    std::int64_t bestStart = 0;
    for (const PastScan& scan : past) {
        if (!scan.root || withoutTrailingSlashes(*scan.root) != wanted || !scan.options ||
            *scan.options != options || scan.complete != true || !scan.entries ||
            *scan.entries <= 0) {
            continue;
        }
        // An unknown start counts as the oldest, and >= lets the later of equal starts win.
        const std::int64_t start = scan.started.value_or(std::numeric_limits<std::int64_t>::min());
        if (best == nullptr || start >= bestStart) {
            best = &scan;
            bestStart = start;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    ScanBaseline baseline;
    baseline.entries = *best->entries;
    // A negative total becomes 0, and estimateScan then gives no bytesPercent.
    baseline.bytes = std::max<std::int64_t>(best->bytes, 0);
    if (best->started && best->finished && *best->finished > *best->started) {
        baseline.seconds = static_cast<double>(*best->finished - *best->started);
    }
    return baseline;
}

ScanEstimate estimateScan(const std::optional<ScanBaseline>& baseline, const ScanSoFar& now) {
    ScanEstimate estimate;
    // A NaN, infinite or negative elapsed counts as 0, so no rate is given.
    const double elapsed = std::isfinite(now.elapsed) ? std::max(now.elapsed, 0.0) : 0.0;
    if (elapsed >= kRateNeedsSeconds) {
        estimate.entriesPerSecond = static_cast<double>(now.entries) / elapsed;
        estimate.bytesPerSecond = static_cast<double>(now.bytes) / elapsed;
    }
    if (!baseline || baseline->entries <= 0) {
        return estimate;
    }
    estimate.percent = percentOf(now.entries, baseline->entries);
    if (baseline->bytes > 0) {
        estimate.bytesPercent = percentOf(now.bytes, baseline->bytes);
    }
    const double done = static_cast<double>(now.entries) / static_cast<double>(baseline->entries);
    if (done >= 1.0) {
        return estimate; // larger than last time: how much larger cannot be told
    }
    const double remaining = static_cast<double>(baseline->entries - now.entries);
    std::optional<double> fromRate;
    if (estimate.entriesPerSecond > 0) {
        fromRate = remaining / estimate.entriesPerSecond;
    }
    std::optional<double> fromHistory;
    if (baseline->seconds && *baseline->seconds > 0) {
        fromHistory = *baseline->seconds * (1.0 - std::max(done, 0.0));
    }
    if (fromRate && fromHistory) {
        // With 100000 entries over 60 s before, and 5000 now after 2 s: the rate gives 38 s,
        // history gives 57 s, settled is max(0.5, 0.2) = 0.5, so 47.5 s are left.
        const double settled =
            std::min(1.0, std::max(done / kRateSettlesAt, elapsed / kRateSettlesAfter));
        estimate.secondsLeft = settled * *fromRate + (1.0 - settled) * *fromHistory;
    } else if (fromRate) {
        estimate.secondsLeft = fromRate;
    } else {
        estimate.secondsLeft = fromHistory;
    }
    return estimate;
}

} // namespace tarnwick
