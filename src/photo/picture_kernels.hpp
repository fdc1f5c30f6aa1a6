// The quarter turn of a picture's pixels pixel by pixel, for every level: the plain level's RGB
// kernel, and the turn of pictures the RGB kernels do not take. Built apart, for baseline x86-64
// alone (picture_plain.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelvor::photo {

// Copies one pixel of `Ch` samples (0: `channels` of them).
template <unsigned Ch>
inline void copy_pixel(std::uint8_t* to, const std::uint8_t* from, unsigned channels) {
    if constexpr (Ch == 0)
        std::memcpy(to, from, channels);
    else
        std::memcpy(to, from, Ch);
}

// Turned rows first .. first + count - 1 of a picture stored `width` x `height`, each a stored
// column from sx0 on (sx0 + k, or sx0 - k going left), down the stored rows or up them, into rows
// `stride` bytes apart. Pixels of `Ch` samples (0: `channels` of them).
template <unsigned Ch>
void quarter_turn_pixels(const std::uint8_t* stored, std::uint32_t width, std::uint32_t height,
                         unsigned channels, bool from_left, bool down, std::uint32_t sx0, std::uint32_t count,
                         std::uint8_t* out, std::size_t stride);
extern template void quarter_turn_pixels<0>(const std::uint8_t*, std::uint32_t, std::uint32_t, unsigned, bool,
                                            bool, std::uint32_t, std::uint32_t, std::uint8_t*, std::size_t);
extern template void quarter_turn_pixels<3>(const std::uint8_t*, std::uint32_t, std::uint32_t, unsigned, bool,
                                            bool, std::uint32_t, std::uint32_t, std::uint8_t*, std::size_t);

// The same for 3-byte pixels, as the RGB kernels of the other levels take it.
void quarter_turn_rgb_plain(const std::uint8_t* stored, std::uint32_t width, std::uint32_t height,
                            bool from_left, bool down, std::uint32_t sx0, std::uint32_t count,
                            std::uint8_t* out, std::size_t stride);

}  // namespace pelvor::photo
