#include "compare/SnapshotName.h"

#include "scan/SnapshotFile.h"

#include <tuple>

namespace tarnwick {

namespace {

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
    const std::optional<SnapshotName> parsed = parseSnapshotFileName(name);
    if (!parsed) {
        return std::nullopt;
    }
    return SnapshotStamp{parsed->time, parsed->number};
}

bool madeBefore(const SnapshotStamp& a, const SnapshotStamp& b) {
    return std::tuple(a.localSeconds(), a.sequence) < std::tuple(b.localSeconds(), b.sequence);
}

} // namespace tarnwick
