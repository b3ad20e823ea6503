#pragma once

#include <cmath>
#include <limits>

namespace tarnwick {

// A floating-point value as the integer type T, held at T's bounds, 0 for NaN. A plain
// conversion of a value out of T's range is undefined: a total of 2^63 bytes, which a
// double makes of the largest 64-bit value, would come out negative.
template <typename T> T saturated(double value) {
    constexpr T low = std::numeric_limits<T>::min();
    constexpr T high = std::numeric_limits<T>::max();
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(high)) {
        return high;
    }
    if (value <= static_cast<double>(low)) {
        return low;
    }
    return static_cast<T>(value);
}

} // namespace tarnwick
