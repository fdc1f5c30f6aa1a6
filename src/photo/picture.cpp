#include "photo/picture.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "photo/picture_kernels.hpp"
#include "photo/vector_units.hpp"

namespace pelvor::photo {
namespace {

// 16-bit to 8-bit to the nearest value: v * 255 / 65535 = v / 257, and 257 is odd, so no halves.
inline std::uint8_t narrow16(std::uint32_t v) { return static_cast<std::uint8_t>((v + 128) / 257); }

// Rec. 709 luma in integers, truncated: the same sums for both depths.
inline std::uint32_t luma(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (2126 * r + 7152 * g + 722 * b) / 10000;
}

template <typename T>
const std::vector<T>& samples(const Picture& p);
template <>
const std::vector<std::uint8_t>& samples(const Picture& p) {
    return p.px8;
}
template <>
const std::vector<std::uint16_t>& samples(const Picture& p) {
    return p.px16;
}

template <typename T>
std::vector<T>& samples(Picture& p);
template <>
std::vector<std::uint8_t>& samples(Picture& p) {
    return p.px8;
}
template <>
std::vector<std::uint16_t>& samples(Picture& p) {
    return p.px16;
}

// n pixels of `ch` samples from `in`, to 8-bit grey or RGB at `out`.
template <typename T, typename Out>
void convert(const T* in, std::size_t n, unsigned ch, bool colour, bool grey, Out narrow, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const T* p = in + i * ch;
        if (grey) {
            out[i] = narrow(colour ? luma(p[0], p[1], p[2]) : std::uint32_t{p[0]});
        } else if (colour) {
            out[3 * i] = narrow(p[0]);
            out[3 * i + 1] = narrow(p[1]);
            out[3 * i + 2] = narrow(p[2]);
        } else {
            const std::uint8_t v = narrow(p[0]);
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
        }
    }
}

void convert_pixels(PixelLayout layout, std::uint8_t bits, const void* in, std::size_t n, bool grey,
                    std::uint8_t* out) {
    Picture probe;
    probe.layout = layout;
    const unsigned ch = probe.channels();
    const bool colour = layout == PixelLayout::RGB || layout == PixelLayout::RGBA;
    if (bits == 16) {
        convert(
            static_cast<const std::uint16_t*>(in), n, ch, colour, grey,
            [](std::uint32_t v) { return narrow16(v); }, out);
    } else {
        convert(
            static_cast<const std::uint8_t*>(in), n, ch, colour, grey,
            [](std::uint32_t v) { return static_cast<std::uint8_t>(v); }, out);
    }
}

Picture converted(const Picture& src, bool grey) {
    Picture dst;
    dst.width = src.width;
    dst.height = src.height;
    dst.layout = grey ? PixelLayout::L : PixelLayout::RGB;
    dst.bits = 8;
    const std::size_t n = std::size_t{src.width} * src.height;
    dst.px8.resize(n * (grey ? 1 : 3));
    const void* in = src.bits == 16 ? static_cast<const void*>(src.px16.data()) : src.px8.data();
    convert_pixels(src.layout, src.bits, in, n, grey, dst.px8.data());
    return dst;
}

// Moves every pixel: the destination pixel (x, y) of a dw x dh result reads the source pixel at
// the coordinates that `from` gives for it.
template <typename T, typename F>
void remap(const Picture& src, Picture& dst, F from) {
    const auto& in = samples<T>(src);
    auto& out = samples<T>(dst);
    const unsigned ch = src.channels();
    out.resize(std::size_t{dst.width} * dst.height * ch);
    T* o = out.data();
    for (std::uint32_t y = 0; y < dst.height; ++y) {
        for (std::uint32_t x = 0; x < dst.width; ++x) {
            const auto [sx, sy] = from(x, y);
            const T* p = in.data() + (std::size_t{sy} * src.width + sx) * ch;
            for (unsigned c = 0; c < ch; ++c) *o++ = p[c];
        }
    }
}

template <typename F>
Picture transformed(const Picture& src, bool swap, F from) {
    Picture dst;
    dst.layout = src.layout;
    dst.bits = src.bits;
    dst.width = swap ? src.height : src.width;
    dst.height = swap ? src.width : src.height;
    if (src.bits == 16) {
        remap<std::uint16_t>(src, dst, from);
    } else {
        remap<std::uint8_t>(src, dst, from);
    }
    return dst;
}

struct Xy {
    std::uint32_t x, y;
};

}  // namespace

Picture to_grey8(const Picture& src) { return converted(src, true); }
Picture to_rgb8(const Picture& src) { return converted(src, false); }

void grey8_pixels(PixelLayout layout, std::uint8_t bits, const void* in, std::size_t n, std::uint8_t* out) {
    convert_pixels(layout, bits, in, n, true, out);
}

void rgb8_pixels(PixelLayout layout, std::uint8_t bits, const void* in, std::size_t n, std::uint8_t* out) {
    convert_pixels(layout, bits, in, n, false, out);
}

// Turning 90 degrees clockwise moves (x, y) of a W x H picture to (H - 1 - y, x).
Picture rotate90(const Picture& src) {
    const std::uint32_t h = src.height;
    return transformed(src, true, [h](std::uint32_t x, std::uint32_t y) { return Xy{y, h - 1 - x}; });
}

Picture rotate180(const Picture& src) {
    const std::uint32_t w = src.width, h = src.height;
    return transformed(src, false, [w, h](std::uint32_t x, std::uint32_t y) {
        return Xy{w - 1 - x, h - 1 - y};
    });
}

// Turning 270 degrees moves (x, y) to (y, W - 1 - x).
Picture rotate270(const Picture& src) {
    const std::uint32_t w = src.width;
    return transformed(src, true, [w](std::uint32_t x, std::uint32_t y) { return Xy{w - 1 - y, x}; });
}

Picture flip_horizontal(const Picture& src) {
    const std::uint32_t w = src.width;
    return transformed(src, false, [w](std::uint32_t x, std::uint32_t y) { return Xy{w - 1 - x, y}; });
}

Picture flip_vertical(const Picture& src) {
    const std::uint32_t h = src.height;
    return transformed(src, false, [h](std::uint32_t x, std::uint32_t y) { return Xy{x, h - 1 - y}; });
}

namespace {

// Moves one 3-byte pixel as a 4-byte word: its fourth byte lands on the next pixel of the row,
// which must be written after it, and the word read must lie within the picture.
inline void copy_pixel_word(std::uint8_t* to, const std::uint8_t* from) {
    std::uint32_t word;
    std::memcpy(&word, from, 4);
    std::memcpy(to, &word, 4);
}

// The quarter turn of 3-byte pixels in blocks of 4 x 4: four pixels of each of four stored rows
// are widened to words, the words transposed, and each turned row's four pixels narrowed back and
// written with one 16-byte store, whose last 4 bytes land on the row's next pixels (written after
// it: each turned row is written from left to right). Turned row k is stored column sx0 + k (or
// sx0 - k going left), and its pixel x comes from stored row x (or height - 1 - x going up).
__attribute__((target("ssse3"))) void quarter_turn_rgb(const std::uint8_t* stored, std::uint32_t width,
                                                       std::uint32_t height, bool from_left, bool down,
                                                       std::uint32_t sx0, std::uint32_t count,
                                                       std::uint8_t* out, std::size_t stride) {
    const std::size_t row_bytes = std::size_t{width} * 3;
    const auto pixel = [&](std::uint32_t k, std::uint32_t x) {
        const std::uint32_t sy = down ? x : height - 1 - x;
        const std::uint32_t sx = from_left ? sx0 + k : sx0 - k;
        std::memcpy(out + k * stride + std::size_t{x} * 3, stored + sy * row_bytes + std::size_t{sx} * 3, 3);
    };
    // A block's loads read 4 bytes past its pixels, so the last stored row (x = 0 going up) is
    // read pixel by pixel; its stores write 4 bytes past, so the last pixels of each row are too.
    const std::uint32_t lo = down ? 0 : 4;
    const std::uint32_t blocks = height >= lo + 6 ? (height - lo - 6) / 4 + 1 : 0;
    const std::uint32_t hi = lo + 4 * blocks;
    const std::uint32_t rows4 = count / 4 * 4;
    const __m128i widen = from_left ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                                    : _mm_setr_epi8(9, 10, 11, -1, 6, 7, 8, -1, 3, 4, 5, -1, 0, 1, 2, -1);
    const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const std::ptrdiff_t next_row = down ? std::ptrdiff_t(row_bytes) : -std::ptrdiff_t(row_bytes);
    // Columns of 64 pixels at a time, so that the stored rows' bytes stay in cache for every row.
    // The rows lie a row's length apart, too far for the processor to foresee: the next
    // column's are fetched ahead, from the first byte to the last that the turned rows take.
    constexpr std::uint32_t kColumns = 64;
    const std::size_t span_lo = std::size_t{from_left ? sx0 : sx0 - (count - 1)} * 3;
    const std::size_t span_hi = std::size_t{from_left ? sx0 + (count - 1) : sx0} * 3 + 2;
    for (std::uint32_t xt = lo; xt < hi; xt += kColumns) {
        const std::uint32_t xe = std::min(hi, xt + kColumns);
        for (std::uint32_t x = xe; x < std::min(hi, xe + kColumns); ++x) {
            const std::uint8_t* row = stored + (down ? x : height - 1 - x) * row_bytes;
            _mm_prefetch(reinterpret_cast<const char*>(row + span_lo), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(row + span_hi), _MM_HINT_T0);
        }
        for (std::uint32_t k0 = 0; k0 < rows4; k0 += 4) {
            // The four stored pixels a block row takes lie together: from this one on, or up to it.
            const std::uint32_t first_sx = from_left ? sx0 + k0 : sx0 - k0 - 3;
            const std::uint8_t* from =
                stored + (down ? xt : height - 1 - xt) * row_bytes + std::size_t{first_sx} * 3;
            std::uint8_t* to = out + k0 * stride + std::size_t{xt} * 3;
            for (std::uint32_t x0 = xt; x0 < xe; x0 += 4, from += 4 * next_row, to += 12) {
                __m128i r[4];
                for (int j = 0; j < 4; ++j)
                    r[j] = _mm_shuffle_epi8(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j * next_row)), widen);
                const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
                const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
                const __m128i rows[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                                         _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
                for (int i = 0; i < 4; ++i)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * stride),
                                     _mm_shuffle_epi8(rows[i], narrow));
            }
        }
    }
    for (std::uint32_t k = 0; k < rows4; ++k) {
        for (std::uint32_t x = 0; x < lo && x < height; ++x) pixel(k, x);
        for (std::uint32_t x = hi; x < height; ++x) pixel(k, x);
    }
    for (std::uint32_t k = rows4; k < count; ++k)
        for (std::uint32_t x = 0; x < height; ++x) pixel(k, x);
}

// The quarter turn of 3-byte pixels at each level.
constexpr ByLevel<void (*)(const std::uint8_t*, std::uint32_t, std::uint32_t, bool, bool, std::uint32_t,
                           std::uint32_t, std::uint8_t*, std::size_t)>
    kQuarterTurnRgb{.plain = quarter_turn_rgb_plain,
                    .ssse3 = quarter_turn_rgb,
                    .avx2 = quarter_turn_rgb,
                    .avx512 = quarter_turn_rgb};

template <unsigned Ch>
void turned_rows_of(const std::uint8_t* stored, std::uint32_t width, std::uint32_t height, unsigned channels,
                    std::uint16_t o, std::uint32_t first, std::uint32_t count, std::uint8_t* out,
                    std::size_t stride) {
    const std::size_t row_bytes = std::size_t{width} * channels;
    if (quarter_turn(o)) {
        // Each turned row is a stored column (5, 6: from the left; 7, 8: from the right), and runs
        // down the stored rows (5, 8) or up them (6, 7).
        const bool from_left = o == 5 || o == 6, down = o == 5 || o == 8;
        const std::uint32_t sx0 = from_left ? first : width - 1 - first;
        // The blocks of the RGB kernels need 8 pixels across.
        if (Ch == 3 && width >= 8)
            kQuarterTurnRgb.in_use()(stored, width, height, from_left, down, sx0, count, out, stride);
        else
            quarter_turn_pixels<Ch>(stored, width, height, channels, from_left, down, sx0, count, out,
                                    stride);
        return;
    }
    // Each turned row is a stored row (2: the same, 3, 4: from the bottom), mirrored (2, 3) or not.
    const bool mirrored = o == 2 || o == 3, from_bottom = o == 3 || o == 4;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t y = first + k;
        const std::uint8_t* row = stored + (from_bottom ? height - 1 - y : y) * row_bytes;
        std::uint8_t* to = out + k * stride;
        if (!mirrored) {
            std::memcpy(to, row, row_bytes);
            continue;
        }
        // Left to right, in words for 3-byte pixels but for the first (the stored row's last pixel,
        // which may end the picture) and the last.
        std::uint32_t x = 0;
        if (Ch == 3 && width > 2) {
            copy_pixel<Ch>(to, row + std::size_t{width - 1} * channels, channels);
            for (x = 1; x + 1 < width; ++x)
                copy_pixel_word(to + std::size_t{x} * channels, row + std::size_t{width - 1 - x} * channels);
        }
        for (; x < width; ++x)
            copy_pixel<Ch>(to + std::size_t{x} * channels, row + std::size_t{width - 1 - x} * channels,
                           channels);
    }
}

}  // namespace

void turned_rows(const std::uint8_t* stored, std::uint32_t width, std::uint32_t height, unsigned channels,
                 std::uint16_t orientation, std::uint32_t first, std::uint32_t count, std::uint8_t* out,
                 std::size_t stride) {
    if (orientation < 2 || orientation > 8) orientation = 1;
    if (orientation == 1) {
        const std::size_t row_bytes = std::size_t{width} * channels;
        for (std::uint32_t k = 0; k < count; ++k)
            std::memcpy(out + k * stride, stored + (first + k) * row_bytes, row_bytes);
        return;
    }
    if (channels == 3)
        turned_rows_of<3>(stored, width, height, channels, orientation, first, count, out, stride);
    else
        turned_rows_of<0>(stored, width, height, channels, orientation, first, count, out, stride);
}

}  // namespace pelvor::photo
