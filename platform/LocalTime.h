#pragma once

#include <ctime>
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
