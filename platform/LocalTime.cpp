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

} // namespace tarnwick

namespace tarnwick {

std::optional<std::int64_t> localClockSeconds(std::time_t t) {
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        return std::nullopt;
    }
    const long year = tm.tm_year + 1900L;
    if (year < 0 || year > 9999) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(t) + tm.tm_gmtoff;
}

std::optional<std::int64_t> LocalClockCache::seconds(std::time_t t) {
    const std::int64_t when = t;
    const std::int64_t bucket = when / kBucket - (when % kBucket < 0 ? 1 : 0);
    if (!known_ || bucket != bucket_) {
        known_ = true;
        bucket_ = bucket;
        steady_ = false;
        std::tm first{};
        std::tm last{};
        const auto start = static_cast<std::time_t>(bucket * kBucket);
        const auto end = static_cast<std::time_t>(bucket * kBucket + kBucket - 1);
        if (localtime_r(&start, &first) != nullptr && localtime_r(&end, &last) != nullptr &&
            first.tm_gmtoff == last.tm_gmtoff) {
            steady_ = true;
            offset_ = first.tm_gmtoff;
        }
    }
    if (!steady_) {
        return localClockSeconds(t);
    }
    // Years 0 to 9999 on the local clock, as localClockSeconds allows them.
    constexpr std::int64_t kFirst = -62167219200; // 0000-01-01 00:00:00
    constexpr std::int64_t kLast = 253402300799;  // 9999-12-31 23:59:59
    const std::int64_t local = when + offset_;
    if (local < kFirst || local > kLast) {
        return std::nullopt;
    }
    return local;
}

std::string localClockText(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (gmtime_r(&t, &tm) == nullptr) {
        return std::string();
    }
    return dateText(
        {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

} // namespace tarnwick
