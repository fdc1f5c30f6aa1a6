// Photo hashes are compared by the number of differing bits of their 128 bits.
#pragma once

#include <bit>
#include <cstdint>

#include "photo/record.hpp"

namespace pelvor::grouping {

inline unsigned hash_distance(u128 a, u128 b) {
    const u128 x = a ^ b;
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(x)) +
                                 std::popcount(static_cast<std::uint64_t>(x >> 64)));
}

// How alike two hashes at distance d are, in whole percent, rounded down.
inline std::uint32_t similarity_percent(unsigned d) {
    const unsigned same = d > 128 ? 0 : 128 - d;
    return same * 100 / 128;
}

}  // namespace pelvor::grouping
