#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace tarnwick {

struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Converts with the time-zone offset in force now (TZ as the process sees it).
LocalTime toLocalTime(std::time_t t);
LocalTime currentLocalTime();

// "YYYY-MM-DD hh:nn:ss", always with hyphens and colons.
std::string dateText(const LocalTime& t);

} // namespace tarnwick

namespace tarnwick {

// The last-write time t as seconds counted on the local clock from 1970-01-01 00:00:00 (the
// local date and time read as if it were UTC), for years 0 to 9999; nothing outside them.
// Uses the offset from UTC in force at t, not now: a summer date read in winter keeps its
// summer time, as every other tool here shows it.
std::optional<std::int64_t> localClockSeconds(std::time_t t);

// localClockSeconds with the offset remembered for the quarter hour last asked about, where it
// holds at both ends of that quarter hour; elsewhere it asks the C library each time. Gives
// the same values, without the library's lock and work per entry. One per thread.
class LocalClockCache {
public:
    std::optional<std::int64_t> seconds(std::time_t t);

private:
    static constexpr std::int64_t kBucket = 15 * 60;
    std::int64_t bucket_ = 0;
    long offset_ = 0;
    bool known_ = false;  // bucket_ is the one asked about last
    bool steady_ = false; // and offset_ holds all through it
};

// "YYYY-MM-DD hh:nn:ss" for seconds counted on the local clock.
std::string localClockText(std::int64_t seconds);

} // namespace tarnwick
