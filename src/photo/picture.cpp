#include "photo/picture.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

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

template <typename T, typename Out>
void convert(const Picture& src, Picture& dst, bool grey, Out narrow) {
    const auto& in = samples<T>(src);
    const std::size_t n = std::size_t{src.width} * src.height;
    const unsigned ch = src.channels();
    const bool colour = src.layout == PixelLayout::RGB || src.layout == PixelLayout::RGBA;
    auto& out = dst.px8;
    out.resize(n * (grey ? 1 : 3));
    for (std::size_t i = 0; i < n; ++i) {
        const T* p = in.data() + i * ch;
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

Picture converted(const Picture& src, bool grey) {
    Picture dst;
    dst.width = src.width;
    dst.height = src.height;
    dst.layout = grey ? PixelLayout::L : PixelLayout::RGB;
    dst.bits = 8;
    if (src.bits == 16) {
        convert<std::uint16_t>(src, dst, grey, [](std::uint32_t v) { return narrow16(v); });
    } else {
        convert<std::uint8_t>(src, dst, grey, [](std::uint32_t v) { return static_cast<std::uint8_t>(v); });
    }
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

// Copies one pixel of `Ch` samples (0: `channels` of them).
template <unsigned Ch>
inline void copy_pixel(std::uint8_t* to, const std::uint8_t* from, unsigned channels) {
    if constexpr (Ch == 0)
        std::memcpy(to, from, channels);
    else
        std::memcpy(to, from, Ch);
}

template <unsigned Ch>
void turned_rows_of(const std::uint8_t* stored, std::uint32_t width, std::uint32_t height, unsigned channels,
                    std::uint16_t o, std::uint32_t first, std::uint32_t count, std::uint8_t* out,
                    std::size_t stride) {
    const std::size_t row_bytes = std::size_t{width} * channels;
    if (quarter_turn(o)) {
        // Each turned row is a stored column (5, 6: from the left; 7, 8: from the right), and runs
        // down the stored rows (5, 8) or up them (6, 7). The stored rows are taken a few at a time:
        // their pixels in the columns asked for stay in cache while each turned row takes its
        // run of them, written one after another.
        constexpr std::uint32_t kTile = 16;
        const bool from_left = o == 5 || o == 6, down = o == 5 || o == 8;
        for (std::uint32_t sy0 = 0; sy0 < height; sy0 += kTile) {
            const std::uint32_t rows = std::min(kTile, height - sy0);
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint32_t sx = from_left ? first + k : width - 1 - (first + k);
                const std::uint8_t* from = stored + sy0 * row_bytes + std::size_t{sx} * channels;
                std::uint8_t* to = out + k * stride;
                for (std::uint32_t j = 0; j < rows; ++j, from += row_bytes) {
                    const std::uint32_t x = down ? sy0 + j : height - 1 - (sy0 + j);
                    copy_pixel<Ch>(to + std::size_t{x} * channels, from, channels);
                }
            }
        }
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
        for (std::uint32_t x = 0; x < width; ++x)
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
