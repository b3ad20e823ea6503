/*
 * Converts between time_t, broken-down local dates and seconds counted on the local clock, all
 * through one proleptic Gregorian day count. toLocalTime and localReading ask the C library's
 * localtime_r. daysFromCivil and localClockText work out the calendar by arithmetic alone, in
 * 400-year eras of 146097 days. LocalClockCache sits in front of localtime_r and remembers the
 * zone's offset per quarter hour.
 */
#include "platform/LocalTime.h"

#include "platform/Error.h"

#include <cerrno>
#include <cstdio>

namespace tarnwick {

LocalTime toLocalTime(std::time_t t) {
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        throw Error("Cannot convert the time " + std::to_string(t) +
                    " to local time: " + systemReason(errno));
    }
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

LocalTime currentLocalTime() {
    return toLocalTime(std::time(nullptr));
}

std::string dateText(const LocalTime& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return buffer;
}

std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    // Counting years from March puts February's leap day last, so the day of the year needs no
    // leap test. Example: for 2000-03-01, era is 5 and yoe, doy and doe are 0, so the result is
    // 730485 - 719468 = 11017.
    year -= month <= 2 ? 1 : 0;
    // Floor division for negative years, so era -1 covers years -400 to -1.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Era 0's day 0 is 0000-03-01; subtracting 719468 moves the origin to 1970-01-01.
    return era * 146097 + doe - 719468;
}

std::int64_t civilSeconds(const LocalTime& t) {
    return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

} // namespace tarnwick

namespace tarnwick {

namespace {

// The local clock's reading at t, or nothing when the library has none.
std::optional<std::int64_t> localReading(std::time_t t) {
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        return std::nullopt;
    }
    // The broken-down local time read as if it were UTC, so its difference from t is the zone's
    // offset at t.
    return civilSeconds(
        {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

// Years 0 to 9999 on the local clock.
constexpr std::int64_t kFirst = -62167219200; // 0000-01-01 00:00:00
constexpr std::int64_t kLast = 253402300799;  // 9999-12-31 23:59:59

std::optional<std::int64_t> inRange(std::optional<std::int64_t> local) {
    if (!local || *local < kFirst || *local > kLast) {
        return std::nullopt;
    }
    return local;
}

} // namespace

std::optional<std::int64_t> localClockSeconds(std::time_t t) {
    return inRange(localReading(t));
}

std::optional<std::int64_t> LocalClockCache::seconds(std::time_t t) {
    const std::int64_t when = t;
    // Floor division puts t = -1 in bucket -1, not 0. Each bucket covers bucket*900 to
    // bucket*900+899; t = 1000 gives bucket 1, covering 900 to 1799.
    const std::int64_t bucket = when / kBucket - (when % kBucket < 0 ? 1 : 0);
    // Slots are indexed by bucket modulo 256. A different bucket that maps to the same slot
    // replaces it, so at most 256 quarter hours are kept.
    Slot& slot = slots_[static_cast<std::uint64_t>(bucket) % kSlots];
    if (!slot.known || slot.bucket != bucket) {
        slot.known = true;
        slot.bucket = bucket;
        slot.steady = false;
        const auto start = static_cast<std::time_t>(bucket * kBucket);
        const auto end = static_cast<std::time_t>(bucket * kBucket + kBucket - 1);
        const std::optional<std::int64_t> first = localReading(start);
        const std::optional<std::int64_t> last = localReading(end);
        // When the offsets at the two ends of the bucket differ, steady stays false and every t in
        // that bucket goes to the library.
        if (first && last && *first - start == *last - end) {
            slot.steady = true;
            slot.offset = *first - start;
        }
    }
    if (!slot.steady) {
        return localClockSeconds(t);
    }
    // The stored offset gives the value localReading would, which is then held to years 0 to 9999.
    return inRange(when + slot.offset);
}

std::string localClockText(std::int64_t seconds) {
    // The calendar read backwards, as SQLite's datetime() reads the stored value: the C
    // library's gmtime would count the zone's leap seconds again.
    if (seconds < -62167219200 || seconds > 253402300799) {
        return std::string();
    }
    // Floor division: -1 gives day -1 with rest 86399, that is 1969-12-31 23:59:59.
    const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const std::int64_t rest = seconds - days * 86400;
    // Moves the origin back to 0000-03-01 so each year ends with February, undoing daysFromCivil's
    // last step.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Undoes the 4-, 100- and 400-year leap days to find the year of the era; doe 365 gives yoe 1.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so mp 10 and 11 are January and February of the next year,
    // hence the extra year below.
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const auto year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return dateText({year, month, day, static_cast<int>(rest / 3600),
                     static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)});
}

} // namespace tarnwick
