/*
 * Builds snapshot file names from a scan's local time with optional " (N)" and " (recovered)"
 * suffixes, reads such names back, turns them into a time_t, and creates snapshot files as copies
 * of a template. createTimedSnapshot depends on the no-overwrite copy failing with EEXIST on its
 * own target to move on to the next number, giving up at kMaxNumber.
 */
#include "scan/SnapshotFile.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdio>

namespace tarnwick {

namespace {

// Enough for every scan a script could start in one second; past it something is wrong.
constexpr int kMaxNumber = 9999;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number of width digits at text[at], or -1.
int digits(std::string_view text, size_t at, size_t width) {
    // A field running past the end, or holding any non-digit, gives -1: in "a07", at 1 with width
    // 2 gives 7, with width 3 gives -1.
    if (at + width > text.size()) {
        return -1;
    }
    int value = 0;
    for (size_t i = at; i < at + width; ++i) {
        if (!isDigit(text[i])) {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII A to Z are folded; every other byte must match exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string snapshotFileName(const LocalTime& t, int number) {
    char buffer[80];
    // snprintf truncates rather than overflowing the buffer whatever the field values.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d-%02d-%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    std::string name = buffer;
    // Number 1 gets no suffix; number 3 adds " (3)" before the extension.
    if (number > 1) {
        name += " (" + std::to_string(number) + ")";
    }
    return name + kSnapshotExtension;
}

std::optional<SnapshotName> parseSnapshotFileName(std::string_view name) {
    const std::string_view extension(kSnapshotExtension);
    if (name.size() < extension.size() ||
        !equalsIgnoringAsciiCase(name.substr(name.size() - extension.size()), extension)) {
        return std::nullopt;
    }
    std::string_view stem = name.substr(0, name.size() - extension.size());
    // "YYYY-MM-DD hh-nn-ss": the separators at their places, digits everywhere else.
    constexpr std::string_view pattern = "0000-00-00 00-00-00";
    // The stem must be at least as long as the pattern before it is indexed; whatever follows the
    // pattern is checked below.
    if (stem.size() < pattern.size()) {
        return std::nullopt;
    }
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '0' ? !isDigit(stem[i]) : stem[i] != pattern[i]) {
            return std::nullopt;
        }
    }
    SnapshotName result;
    LocalTime& t = result.time;
    t.year = digits(stem, 0, 4);
    t.month = digits(stem, 5, 2);
    t.day = digits(stem, 8, 2);
    t.hour = digits(stem, 11, 2);
    t.minute = digits(stem, 14, 2);
    t.second = digits(stem, 17, 2);
    // Each field is checked on its own: day 1 to 31 whatever the month, second up to 60.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 60) {
        return std::nullopt;
    }
    std::string_view rest = stem.substr(pattern.size());
    constexpr std::string_view recovered = " (recovered)";
    // The recovered suffix is removed from the end first, so it may follow a number, as in " (2)
    // (recovered)".
    if (rest.ends_with(recovered)) {
        result.recovered = true;
        rest.remove_suffix(recovered.size());
    }
    if (!rest.empty()) {
        // " (N)", N from 2 on, without leading zeros.
        if (rest.size() < 4 || !rest.starts_with(" (") || rest.back() != ')' || rest[2] == '0') {
            return std::nullopt;
        }
        const std::string_view number = rest.substr(2, rest.size() - 3);
        if (number.size() > 9) {
            return std::nullopt;
        }
        result.number = digits(number, 0, number.size());
        if (result.number < 2) {
            return std::nullopt;
        }
    }
    return result;
}

std::optional<std::time_t> snapshotScanTime(std::string_view name) {
    const std::optional<SnapshotName> parsed = parseSnapshotFileName(name);
    if (!parsed) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = parsed->time.year - 1900;
    tm.tm_mon = parsed->time.month - 1;
    tm.tm_mday = parsed->time.day;
    tm.tm_hour = parsed->time.hour;
    tm.tm_min = parsed->time.minute;
    tm.tm_sec = parsed->time.second;
    // A tm_isdst of -1 lets mktime work out daylight saving from the local rules; a time it cannot
    // represent comes back as -1.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return t;
}

std::string missingTemplateMessage(const std::string& templatePath) {
    return templatePath + "\r\nDo not exist, stopping scan";
}

void createSnapshotFile(const std::string& templatePath, const std::string& target) {
    // The existence check gives the missing-template message; the copy itself refuses an existing
    // target.
    if (!fileExists(templatePath)) {
        throw Error(missingTemplateMessage(templatePath));
    }
    copyFileNoOverwrite(templatePath, target);
}

std::string createTimedSnapshot(const std::string& templatePath, const std::string& folder,
                                const LocalTime& t) {
    // Numbering starts at 1, the name without a suffix. Only EEXIST on this very target moves on;
    // an error on another path such as the template, any other error, or reaching kMaxNumber is
    // rethrown.
    for (int number = 1;; ++number) {
        std::string name = snapshotFileName(t, number);
        const std::string target = childPath(folder, name);
        try {
            copyFileNoOverwrite(templatePath, target);
            return name;
        } catch (const SystemError& e) {
            // Taken by an earlier scan of the same second: the next number, never the file.
            if (e.code() != EEXIST || e.path() != target || number == kMaxNumber) {
                throw;
            }
        }
    }
}

} // namespace tarnwick
