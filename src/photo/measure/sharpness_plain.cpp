// The sharpness measure's loops with the units every x86-64 processor has.
#include "photo/measure/plain_kernels.hpp"

namespace pelvor::photo {

void blur_plain(const GreyView& g, std::uint8_t* out, std::uint16_t* vs) { blur_loop(g, out, vs); }

TileSums tile_sums_plain(const GreyView& b, std::uint32_t x, std::uint32_t y, std::uint32_t tw,
                         std::uint32_t th) {
    return tile_sums_loop(b, x, y, tw, th);
}

}  // namespace pelvor::photo
