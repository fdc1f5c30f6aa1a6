// Hand-built pictures for the measure tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "photo/picture.hpp"

namespace pelvor::photo::test {

using Rgb = std::array<std::uint8_t, 3>;

// Builds an 8-bit RGB picture by asking at(x, y) for every pixel in row order. Pixels are packed
// three bytes each with no row padding, so pixel (x, y) starts at byte (y * w + x) * 3. The buffer
// size is computed in std::size_t before multiplying, so large sizes are not wrapped in 32-bit
// arithmetic.
inline Picture rgb_picture(std::uint32_t w, std::uint32_t h,
                           const std::function<Rgb(std::uint32_t, std::uint32_t)>& at) {
    Picture p;
    p.width = w;
    p.height = h;
    p.layout = PixelLayout::RGB;
    p.px8.resize(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgb c = at(x, y);
            std::copy(c.begin(), c.end(), p.px8.begin() + (std::size_t{y} * w + x) * 3);
        }
    return p;
}

// Every pixel gets the same colour c, so the picture has no variation at all; the hash tests use
// this as their flat case.
inline Picture solid(std::uint32_t w, std::uint32_t h, Rgb c) {
    return rgb_picture(w, h, [&](std::uint32_t, std::uint32_t) { return c; });
}

// The single-channel L counterpart of rgb_picture: one byte per pixel at index y * w + x, filled
// in the same row order.
inline Picture grey_picture(std::uint32_t w, std::uint32_t h,
                            const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& at) {
    Picture p;
    p.width = w;
    p.height = h;
    p.layout = PixelLayout::L;
    p.px8.resize(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) p.px8[std::size_t{y} * w + x] = at(x, y);
    return p;
}

inline Picture flat_grey(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
    return grey_picture(w, h, [&](std::uint32_t, std::uint32_t) { return v; });
}

// A checkerboard of two values: the strongest fine detail a picture can hold.
inline Picture checker(std::uint32_t w, std::uint32_t h, std::uint8_t a, std::uint8_t b) {
    return grey_picture(w, h, [&](std::uint32_t x, std::uint32_t y) { return (x + y) % 2 ? b : a; });
}

// Deterministic noise, for pictures with texture at every scale.
inline std::uint8_t noise(std::uint32_t x, std::uint32_t y, std::uint32_t seed = 1) {
    // Mixes the coordinates and the seed with multiplications, xor and shifts, then keeps the low
    // 8 bits. The same (x, y, seed) always gives the same byte, so test pictures built from it are
    // repeatable from run to run.
    std::uint32_t v = x * 73856093u ^ y * 19349663u ^ seed * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return static_cast<std::uint8_t>(v);
}

}  // namespace pelvor::photo::test
