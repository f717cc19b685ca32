// Numbers read from settings documents and reports by the front panels: a
// value of another type, or one the result type cannot hold, reads as the
// fallback (a float beyond the range has no defined conversion).
#pragma once

#include "api_types.h"

#include <climits>
#include <limits>

template <typename T> T panel_number(const Json &j, T fallback) {
    static_assert(std::numeric_limits<T>::is_integer && std::numeric_limits<T>::is_signed, "a signed integer");
    constexpr long long lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    if (j.is_number_unsigned()) {
        const unsigned long long v = j.get<unsigned long long>();
        return v <= static_cast<unsigned long long>(hi) ? static_cast<T>(v) : fallback;
    }
    if (j.is_number_integer()) {
        const long long v = j.get<long long>();
        return v >= lo && v <= hi ? static_cast<T>(v) : fallback;
    }
    if (j.is_number_float()) {
        // Compared as doubles: hi may round up to 2^63, which is then out.
        const double v = j.get<double>();
        return v >= static_cast<double>(lo) && v < static_cast<double>(hi) + 1.0 ? static_cast<T>(v) : fallback;
    }
    return fallback;
}
