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

// Days from 1970-01-01 to the date, proleptic Gregorian calendar (negative before 1970).
// The one calendar of the program: every date read or written as seconds goes through it.
std::int64_t daysFromCivil(std::int64_t year, int month, int day);

// The date and time as seconds from 1970-01-01 00:00:00 on the same clock (no time zone);
// a 60th second counts as the next minute's first.
std::int64_t civilSeconds(const LocalTime& t);

} // namespace tarnwick

namespace tarnwick {

// The last-write time t as seconds counted on the local clock from 1970-01-01 00:00:00 (the
// local date and time read as if it were UTC), for years 0 to 9999; nothing outside them.
// Uses the offset from UTC in force at t, not now: a summer date read in winter keeps its
// summer time, as every other tool here shows it. The value is the C library's local date and
// time as it reads, so zones that count leap seconds keep them.
std::optional<std::int64_t> localClockSeconds(std::time_t t);

// localClockSeconds with the local clock's distance from t remembered per quarter hour, where
// it is the same at both ends of that quarter hour; elsewhere it asks the C library each time.
// Gives the same values, without the library's lock and work per entry. The quarter hours
// asked about recently are kept (a folder's files come from a few install or copy times,
// often taking turns). One per thread.
class LocalClockCache {
public:
    std::optional<std::int64_t> seconds(std::time_t t);

private:
    static constexpr std::int64_t kBucket = 15 * 60;
    static constexpr std::size_t kSlots = 256;
    struct Slot {
        std::int64_t bucket = 0;
        std::int64_t offset = 0;
        bool known = false;  // bucket was asked about
        bool steady = false; // and offset holds all through it
    };
    Slot slots_[kSlots];
};

// "YYYY-MM-DD hh:nn:ss" for seconds counted on the local clock (years 0 to 9999; empty
// outside them).
std::string localClockText(std::int64_t seconds);

} // namespace tarnwick
