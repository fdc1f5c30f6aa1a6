// The exposure counts with the units every x86-64 processor has.
#include "photo/measure/plain_kernels.hpp"

namespace pelvor::photo {

// Counts wrap as the histogram's bins and their sums do, at 32 bits.
void count_levels_plain(const std::uint8_t* grey, std::size_t n, LumaLevels& l) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t v = grey[i];
        l.dark += v <= 16;
        l.from_60 += v >= 60;
        l.from_190 += v >= 190;
        l.bright += v >= 244;
        l.clip += v >= 254;
    }
}

}  // namespace pelvor::photo
