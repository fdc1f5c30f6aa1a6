// Small arithmetic rules every measure shares, so results do not depend on who wrote the loop:
// NaN-ignoring min/max and clamp, one saturating float-to-integer conversion, rounding halves
// away from zero.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace pelvor::photo {

// The larger/smaller of two values; a NaN operand is passed over (NaN only when both are NaN).
inline float nan_max(float a, float b) { return std::fmax(a, b); }
inline float nan_min(float a, float b) { return std::fmin(a, b); }
inline double nan_max(double a, double b) { return std::fmax(a, b); }
inline double nan_min(double a, double b) { return std::fmin(a, b); }

// Keeps x within [0, 1]: max(x, 0) first, then min(that, 1); NaN gives 0.
inline float clamp01(float x) { return nan_min(nan_max(x, 0.0f), 1.0f); }

// Truncates towards zero into Int's range: NaN gives 0, values beyond the range its nearest end.
template <std::integral Int, std::floating_point F>
Int saturate_cast(F v) {
    if (std::isnan(v)) return 0;
    constexpr Int kLo = std::numeric_limits<Int>::min();
    constexpr Int kHi = std::numeric_limits<Int>::max();
    if (v <= static_cast<F>(kLo)) return kLo;
    // static_cast<F>(hi) may round up to 2^bits; anything at or above it is out of range.
    if (v >= static_cast<F>(kHi)) return kHi;
    return static_cast<Int>(v);
}

// Rounds half away from zero, then saturates.
template <std::integral Int, std::floating_point F>
Int round_saturate(F v) {
    return saturate_cast<Int>(std::round(v));
}

}  // namespace pelvor::photo
