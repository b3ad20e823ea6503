#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The filters a person writes when looking for files, read from text (no Qt). Each parser
// throws Error with a sentence that names what it could not read.

// A size: plain bytes ("1048576"), or a number with a unit: K, M, G, T, P, E alone or with
// "iB" count by 1024 ("10M", "1.5GiB"), with "B" alone by 1000 ("10MB"); letters in any
// case, a "B" after bytes allowed ("512B"). Fractions are taken to the byte below.
std::int64_t parseSize(std::string_view text);

// "Older than": a date ("2026-01-31", its first second) with an optional time
// ("2026-01-31 14:30" or "2026-01-31T14:30:05"), or a whole number of days before now.
// Returns the first second that is not older, in seconds on the local clock (as snapshots
// store times); now is the current time on that clock.
std::int64_t parseOlderThan(std::string_view text, std::int64_t now);

// The current time in seconds on the local clock.
std::int64_t localClockNow();

// Shell glob patterns on a bare name (*, ?, [...]), each case-sensitive or not; a name
// matches when any of them does. None matches every name.
class NameGlobs {
public:
    void add(std::string pattern, bool ignoreCase);
    bool empty() const { return patterns_.empty(); }
    bool matches(std::string_view name) const;

private:
    struct Pattern {
        std::string text;
        bool ignoreCase;
    };
    std::vector<Pattern> patterns_;
};

} // namespace tarnwick
