// The sharpness measure's loops, shared by its levels' kernels: each kernel is one of these
// compiled with its level's units (the plain ones in sharpness_plain.cpp).
#pragma once

#include <algorithm>
#include <cstdint>

#include "photo/measure/grey_view.hpp"

namespace pelvor::photo {

// The sums a tile's sharpness is taken from.
struct TileSums {
    std::int64_t lap = 0, lap2 = 0;  // over the inner pixels
    std::int64_t v = 0, v2 = 0;      // over every pixel
};

// The blur of `g` into `out` (stride g.width); `vs` holds g.width column sums.
__attribute__((always_inline)) inline void blur_loop(const GreyView& g, std::uint8_t* out,
                                                     std::uint16_t* vs) {
    const std::uint32_t w = g.width, h = g.height;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint32_t r0 = y > 0 ? y - 1 : 0;
        const std::uint32_t r1 = y + 1 < h ? y + 1 : y;
        const unsigned rows = r1 - r0 + 1;
        if (rows == 3) {
            const std::uint8_t* a = g.row(r0);
            const std::uint8_t* b = g.row(r0 + 1);
            const std::uint8_t* c = g.row(r0 + 2);
            for (std::uint32_t x = 0; x < w; ++x) vs[x] = static_cast<std::uint16_t>(a[x] + b[x] + c[x]);
        } else {
            std::fill(vs, vs + w, 0);
            for (std::uint32_t r = r0; r <= r1; ++r) {
                const std::uint8_t* a = g.row(r);
                for (std::uint32_t x = 0; x < w; ++x) vs[x] = static_cast<std::uint16_t>(vs[x] + a[x]);
            }
        }
        std::uint8_t* o = out + static_cast<std::size_t>(y) * w;
        if (w >= 3) {
            if (rows == 3) {
                for (std::uint32_t x = 1; x + 1 < w; ++x)
                    o[x] = static_cast<std::uint8_t>(
                        static_cast<std::uint16_t>(vs[x - 1] + vs[x] + vs[x + 1]) / 9u);
            } else {
                const unsigned n = 3 * rows;
                for (std::uint32_t x = 1; x + 1 < w; ++x)
                    o[x] = static_cast<std::uint8_t>((vs[x - 1] + vs[x] + vs[x + 1]) / n);
            }
        }
        // The first and last columns see only the columns inside the picture.
        for (std::uint32_t x : {0u, w - 1}) {
            const std::uint32_t c0 = x > 0 ? x - 1 : 0;
            const std::uint32_t c1 = x + 1 < w ? x + 1 : x;
            unsigned sum = 0;
            for (std::uint32_t c = c0; c <= c1; ++c) sum += vs[c];
            o[x] = static_cast<std::uint8_t>(sum / ((c1 - c0 + 1) * rows));
        }
    }
}

// Exact integer sums; every partial sum is far below 2^53, so they equal the sums the
// measure defines in 64-bit floats.
__attribute__((always_inline)) inline TileSums tile_sums_loop(const GreyView& b, std::uint32_t x,
                                                              std::uint32_t y, std::uint32_t tw,
                                                              std::uint32_t th) {
    TileSums s;
    for (std::uint32_t r = 0; r < th; ++r) {
        const std::uint8_t* p = b.row(y + r) + x;
        std::int32_t sv = 0, sv2 = 0;
        for (std::uint32_t c = 0; c < tw; ++c) {
            const std::int32_t v = p[c];
            sv += v;
            sv2 += v * v;
        }
        s.v += sv;
        s.v2 += sv2;
    }
    for (std::uint32_t r = 1; r + 1 < th; ++r) {
        const std::uint8_t* up = b.row(y + r - 1) + x;
        const std::uint8_t* mid = b.row(y + r) + x;
        const std::uint8_t* dn = b.row(y + r + 1) + x;
        std::int32_t sl = 0, sl2 = 0;
        for (std::uint32_t c = 1; c + 1 < tw; ++c) {
            const std::int32_t lap = up[c] + dn[c] + mid[c - 1] + mid[c + 1] - 4 * mid[c];
            sl += lap;
            sl2 += lap * lap;
        }
        s.lap += sl;
        s.lap2 += sl2;
    }
    return s;
}

}  // namespace pelvor::photo
