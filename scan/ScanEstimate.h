#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What an earlier snapshot says of its scan, as far as it says it.
struct PastScan {
    std::optional<std::string> root;
    std::optional<std::string> options;
    std::optional<bool> complete;
    std::optional<std::int64_t> entries;
    std::int64_t bytes = 0;              // the root's total
    std::optional<std::int64_t> started; // seconds since the epoch
    std::optional<std::int64_t> finished;
};

// The figures a new scan of the same folder is measured against.
struct ScanBaseline {
    std::int64_t entries = 0;
    std::int64_t bytes = 0;
    // How long it took; nothing when unknown or too short to tell (under a second).
    std::optional<double> seconds;
};

// The newest of past that scanned root (trailing slashes aside) with exactly options, went to
// its end and recorded how many entries it wrote. Newest by its start; among equal or
// unknown starts, the later in past.
std::optional<ScanBaseline> baselineOf(const std::vector<PastScan>& past, std::string_view root,
                                       std::string_view options);

// A running scan as it stands.
struct ScanSoFar {
    std::int64_t entries = 0;
    std::int64_t bytes = 0;
    double elapsed = 0; // seconds since the walk began
};

struct ScanEstimate {
    // Of the baseline's entries and bytes, 0 to 99: the tree may have grown, so a running
    // scan never claims 100. Nothing without a baseline.
    std::optional<int> percent;
    std::optional<int> bytesPercent;
    // Nothing without a baseline, before anything can be told, or once the scan has gone
    // beyond the baseline's size.
    std::optional<double> secondsLeft;
    // Averages since the walk began; 0 until kRateNeedsSeconds have passed.
    double entriesPerSecond = 0;
    double bytesPerSecond = 0;
};

// Before this a rate says more about the start-up than about the walk.
inline constexpr double kRateNeedsSeconds = 0.5;
// The fraction of the work after which the current rate alone tells the time left; before
// it the baseline's duration weighs in, less and less.
inline constexpr double kRateSettlesAt = 0.10;
// Likewise in seconds: whichever comes first.
inline constexpr double kRateSettlesAfter = 10.0;

ScanEstimate estimateScan(const std::optional<ScanBaseline>& baseline, const ScanSoFar& now);

} // namespace tarnwick
