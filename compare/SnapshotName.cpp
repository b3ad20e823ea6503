#include "compare/SnapshotName.h"

#include <cstdio>
#include <tuple>

namespace tarnwick {

namespace {

// Reads exactly count digits at text[pos].
bool digits(std::string_view text, size_t pos, size_t count, int& value) {
    if (pos + count > text.size()) {
        return false;
    }
    value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
std::int64_t daysFromEpoch(int year, int month, int day) {
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

bool endsWithExtension(std::string_view name) {
    static constexpr std::string_view ext = ".sqlite3";
    if (name.size() < ext.size()) {
        return false;
    }
    std::string_view tail = name.substr(name.size() - ext.size());
    for (size_t i = 0; i < ext.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != ext[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::int64_t SnapshotStamp::localSeconds() const {
    return daysFromEpoch(time.year, time.month, time.day) * 86400 + time.hour * 3600 +
           time.minute * 60 + time.second;
}

std::string SnapshotStamp::text() const {
    return dateText(time);
}

std::optional<SnapshotStamp> parseSnapshotName(std::string_view name) {
    if (size_t slash = name.rfind('/'); slash != std::string_view::npos) {
        name = name.substr(slash + 1);
    }
    if (!endsWithExtension(name)) {
        return std::nullopt;
    }
    name.remove_suffix(8);
    // "YYYY-MM-DD hh-nn-ss" is 19 characters.
    if (name.size() < 19 || name[4] != '-' || name[7] != '-' || name[10] != ' ' ||
        name[13] != '-' || name[16] != '-') {
        return std::nullopt;
    }
    SnapshotStamp stamp;
    LocalTime& t = stamp.time;
    if (!digits(name, 0, 4, t.year) || !digits(name, 5, 2, t.month) || !digits(name, 8, 2, t.day) ||
        !digits(name, 11, 2, t.hour) || !digits(name, 14, 2, t.minute) ||
        !digits(name, 17, 2, t.second)) {
        return std::nullopt;
    }
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month) ||
        t.hour > 23 || t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }
    std::string_view rest = name.substr(19);
    if (!rest.empty()) {
        // " (N)" with N of 2 or more, no leading zero.
        if (rest.size() < 4 || rest.substr(0, 2) != " (" || rest.back() != ')' || rest[2] == '0' ||
            rest.size() > 2 + 9 + 1) {
            return std::nullopt;
        }
        int n = 0;
        if (!digits(rest, 2, rest.size() - 3, n) || n < 2) {
            return std::nullopt;
        }
        stamp.sequence = n;
    }
    return stamp;
}

bool madeBefore(const SnapshotStamp& a, const SnapshotStamp& b) {
    return std::tuple(a.localSeconds(), a.sequence) < std::tuple(b.localSeconds(), b.sequence);
}

} // namespace tarnwick
