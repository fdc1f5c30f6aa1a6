// The quarter turn pixel by pixel, with the units every x86-64 processor has.
#include <algorithm>

#include "photo/picture_kernels.hpp"

namespace pelvor::photo {

// The stored rows are taken a few at a time: their pixels in the columns asked for stay in cache
// while each turned row takes its run of them, written one after another.
template <unsigned Ch>
void quarter_turn_pixels(const std::uint8_t* stored, std::uint32_t width, std::uint32_t height,
                         unsigned channels, bool from_left, bool down, std::uint32_t sx0, std::uint32_t count,
                         std::uint8_t* out, std::size_t stride) {
    const std::size_t row_bytes = std::size_t{width} * channels;
    constexpr std::uint32_t kTile = 16;
    for (std::uint32_t sy0 = 0; sy0 < height; sy0 += kTile) {
        const std::uint32_t rows = std::min(kTile, height - sy0);
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t sx = from_left ? sx0 + k : sx0 - k;
            const std::uint8_t* from = stored + sy0 * row_bytes + std::size_t{sx} * channels;
            std::uint8_t* to = out + k * stride;
            for (std::uint32_t j = 0; j < rows; ++j, from += row_bytes) {
                const std::uint32_t x = down ? sy0 + j : height - 1 - (sy0 + j);
                copy_pixel<Ch>(to + std::size_t{x} * channels, from, channels);
            }
        }
    }
}

template void quarter_turn_pixels<0>(const std::uint8_t*, std::uint32_t, std::uint32_t, unsigned, bool, bool,
                                     std::uint32_t, std::uint32_t, std::uint8_t*, std::size_t);
template void quarter_turn_pixels<3>(const std::uint8_t*, std::uint32_t, std::uint32_t, unsigned, bool, bool,
                                     std::uint32_t, std::uint32_t, std::uint8_t*, std::size_t);

void quarter_turn_rgb_plain(const std::uint8_t* stored, std::uint32_t width, std::uint32_t height,
                            bool from_left, bool down, std::uint32_t sx0, std::uint32_t count,
                            std::uint8_t* out, std::size_t stride) {
    quarter_turn_pixels<3>(stored, width, height, 3, from_left, down, sx0, count, out, stride);
}

}  // namespace pelvor::photo
