// The IEEE 754 total order of doubles as a signed integer key:
// -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
#pragma once

#include <bit>
#include <cstdint>

namespace pelvor::grouping {

inline std::int64_t total_order_key(double v) {
    auto bits = std::bit_cast<std::int64_t>(v);
    bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    return bits;
}

}  // namespace pelvor::grouping
