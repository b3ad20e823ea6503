#pragma once

#include <cstdint>
#include <limits>

namespace tarnwick {

// a + b, held at the 64-bit bounds instead of wrapping: totals of a hostile snapshot or of
// a file system's largest files must not turn negative.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

} // namespace tarnwick
