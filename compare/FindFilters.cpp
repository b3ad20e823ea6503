/*
 * Turns the text a person types for find filters into values. parseSize reads a byte count with an
 * optional decimal or binary unit. parseOlderThan reads either a count of days or a calendar date
 * with optional time into seconds on the local clock. NameGlobs keeps shell patterns and tests
 * bare names against them through fnmatch. Both parsers use the digit helpers below and report
 * unreadable text by throwing Error quoting the input.
 */
#include "compare/FindFilters.h"

#include "platform/Error.h"
#include "platform/LocalTime.h"

#include <fnmatch.h>

#include <cctype>
#include <charconv>
#include <ctime>
#include <limits>
#include <optional>

namespace tarnwick {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Room for a size times its unit before the check against kMax.
__extension__ typedef __int128 Wide;

char lower(char c) {
    // The cast through unsigned char is needed because std::tolower is undefined for negative
    // values other than EOF, and bytes above 127 are negative in a signed char.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads all of text as a number of up to digits figures; nothing when it is not that.
std::optional<int> wholeNumber(std::string_view text, std::size_t digits) {
    // The digit limit keeps value within int: at most 4 figures here, so 9999. Empty text is not a
    // number.
    if (text.empty() || text.size() > digits) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::int64_t parseSize(std::string_view text) {
    const std::string quoted = "\"" + std::string(text) + "\"";
    std::size_t at = 0;
    // Splits text into leading digits, an optional "." with digits, and the rest as the unit.
    // ".5K" (empty whole part) and "5." (empty fraction) are both accepted.
    while (at < text.size() && isDigit(text[at])) {
        ++at;
    }
    const std::string_view whole = text.substr(0, at);
    std::string_view fraction;
    if (at < text.size() && text[at] == '.') {
        const std::size_t start = ++at;
        while (at < text.size() && isDigit(text[at])) {
            ++at;
        }
        fraction = text.substr(start, at - start);
    }
    // Only text with no digits at all, such as "K", fails here; a bad unit is caught below.
    if (whole.empty() && fraction.empty()) {
        throw Error("not a size: " + quoted +
                    " (give bytes, or a number with a unit such "
                    "as 10M or 1.5GiB)");
    }
    std::string unit;
    for (const char c : text.substr(at)) {
        unit += lower(c);
    }
    std::int64_t base = 1;
    int power = 0;
    // No unit or a bare "b" means bytes, scale 1. Otherwise the letter's place in kLetters gives
    // the power (k=1 up to e=6), and the remainder picks the base: "10MB" gives 1000², while
    // "1.5GiB" and "1.5G" give 1024³.
    if (!unit.empty() && unit != "b") {
        static constexpr std::string_view kLetters = "kmgtpe";
        const std::size_t letter = kLetters.find(unit[0]);
        const std::string_view rest = std::string_view(unit).substr(1);
        if (letter == std::string_view::npos || (rest != "" && rest != "ib" && rest != "b")) {
            throw Error("not a size: " + quoted +
                        " (units are K, M, G, T, P, E, with iB for "
                        "1024 or B for 1000)");
        }
        power = static_cast<int>(letter) + 1;
        base = rest == "b" ? 1000 : 1024;
    }
    std::int64_t scale = 1;
    for (int i = 0; i < power; ++i) {
        scale *= base;
    }
    // whole × scale, then the fraction × scale exactly, to the byte below.
    Wide value = 0;
    for (const char c : whole) {
        value = value * 10 + (c - '0');
        if (value > kMax) {
            throw Error("size too large: " + quoted);
        }
    }
    // The digit loop rejects anything past kMax, so value is at most about 9.2e18 here; times a
    // scale of at most 1024⁶ (about 1.2e18) it still fits in 128 bits.
    value *= scale;
    Wide numerator = 0;
    Wide denominator = 1;
    for (const char c : fraction.substr(0, 24)) {
        numerator = numerator * 10 + (c - '0');
        denominator *= 10;
    }
    // Integer division drops the part below a byte: "1.5GiB" gives 1073741824 + 5 × 1073741824 /
    // 10 = 1610612736.
    value += numerator * scale / denominator;
    if (value > kMax) {
        throw Error("size too large: " + quoted);
    }
    return static_cast<std::int64_t>(value);
}

std::int64_t parseOlderThan(std::string_view text, std::int64_t now) {
    const std::string quoted = "\"" + std::string(text) + "\"";
    // Any '-' sends the text to the date branch, so "-5" fails there as not a date.
    if (!text.empty() && text.find('-') == std::string_view::npos) {
        std::int64_t days = -1;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), days);
        if (ec != std::errc() || end != text.data() + text.size() || days < 0) {
            throw Error("not a date or a number of days: " + quoted);
        }
        // This early return also keeps days × 86400 from overflowing. For example, "90" gives now
        // − 7776000.
        if (days > 4'000'000) {
            return std::numeric_limits<std::int64_t>::min(); // before any date
        }
        return now - days * 86400;
    }
    // YYYY-MM-DD, then optionally " " or "T" and hh:mm or hh:mm:ss.
    const std::optional<int> year = wholeNumber(text.substr(0, 4), 4);
    // Fixed positions: the year is at 0–3, '-' at 4 and 7, the month at 5–6 and the day at 8–9.
    const bool shape = text.size() >= 10 && text[4] == '-' && text[7] == '-';
    const std::optional<int> month = shape ? wholeNumber(text.substr(5, 2), 2) : std::nullopt;
    const std::optional<int> day = shape ? wholeNumber(text.substr(8, 2), 2) : std::nullopt;
    LocalTime t;
    bool valid = year && month && day && text.substr(0, 4).size() == 4;
    if (valid) {
        t.year = *year;
        t.month = *month;
        t.day = *day;
        static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // 2024 and 2000 allow February 29; 1900 and 2023 stop at 28.
        const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
        valid = t.month >= 1 && t.month <= 12 && t.day >= 1 &&
                t.day <= (t.month == 2 && !leap ? 28 : kDays[t.month - 1]);
    }
    if (valid && text.size() > 10) {
        const std::string_view time = text.substr(11);
        // After the date comes exactly one ' ' or 'T', then "hh:mm" or "hh:mm:ss". Any other
        // length, trailing text included, fails. Missing seconds count as 0.
        valid = (text[10] == ' ' || text[10] == 'T') && (time.size() == 5 || time.size() == 8) &&
                time[2] == ':' && (time.size() == 5 || time[5] == ':');
        if (valid) {
            const std::optional<int> h = wholeNumber(time.substr(0, 2), 2);
            const std::optional<int> m = wholeNumber(time.substr(3, 2), 2);
            const std::optional<int> s =
                time.size() == 8 ? wholeNumber(time.substr(6, 2), 2) : std::optional<int>(0);
            valid = h && m && s && *h < 24 && *m < 60 && *s < 60;
            if (valid) {
                t.hour = *h;
                t.minute = *m;
                t.second = *s;
            }
        }
    }
    if (!valid) {
        throw Error("not a date or a number of days: " + quoted +
                    " (write 2026-01-31, 2026-01-31 14:30, or days such as 90)");
    }
    return civilSeconds(t);
}

std::int64_t localClockNow() {
    return localClockSeconds(std::time(nullptr)).value_or(0);
}

void NameGlobs::add(std::string pattern, bool ignoreCase) {
    patterns_.push_back(Pattern{std::move(pattern), ignoreCase});
}

bool NameGlobs::matches(std::string_view name) const {
    if (patterns_.empty()) {
        // With no patterns every name passes, so an empty filter removes nothing.
        return true;
    }
    // fnmatch reads up to a NUL: a name holding one can match only up to it, as a shell's would.
    thread_local std::string buffer;
    // The copy gives fnmatch a NUL-terminated string; being thread_local, each thread reuses its
    // buffer's storage across calls.
    buffer.assign(name);
    for (const Pattern& p : patterns_) {
        if (fnmatch(p.text.c_str(), buffer.c_str(), p.ignoreCase ? FNM_CASEFOLD : 0) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace tarnwick
