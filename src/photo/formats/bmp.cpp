// Windows bitmaps: every header version, 1/4/8-bit palettes (plain or run-length coded), 16/24/32-bit
// pixels with or without bit masks. Every read is checked against the file's length.
#include <bit>
#include <cstring>

#include "photo/formats/decoders.hpp"

namespace pelvor::photo {
namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

std::uint32_t le16(Bytes b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t le32(Bytes b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// One colour channel described by a bit mask, widened or narrowed to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (m) {
            shift = std::countr_zero(m);
            bits = std::popcount(m >> shift);
        }
    }
    std::uint8_t get(std::uint32_t px) const {
        if (!mask) return 0;
        const std::uint32_t v = (px & mask) >> shift;
        if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
        const std::uint32_t max = (1u << bits) - 1;
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

Decoded fail(const char* why) { return std::unexpected(std::string("BMP: ") + why); }

}  // namespace

Decoded decode_bmp(Bytes b) {
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return fail("not a bitmap");
    const std::uint64_t data_at = le32(b, 10);
    const std::uint32_t hsize = le32(b, 14);
    std::int64_t width, height;
    std::uint32_t bpp, compression = kRgb, colours = 0;
    std::size_t palette_at, entry = 4;
    Channel red, green, blue, alpha;
    if (hsize == 12) {
        width = le16(b, 18);
        height = static_cast<std::int16_t>(le16(b, 20));
        bpp = le16(b, 24);
        palette_at = 26;
        entry = 3;
    } else if (hsize >= 40 && hsize <= 256) {
        if (b.size() < 14 + std::size_t{hsize}) return fail("truncated header");
        width = static_cast<std::int32_t>(le32(b, 18));
        height = static_cast<std::int32_t>(le32(b, 22));
        bpp = le16(b, 28);
        compression = le32(b, 30);
        colours = le32(b, 46);
        palette_at = 14 + hsize;
        if (compression == kBitfields || compression == kAlphaBitfields) {
            std::size_t masks_at = 54;
            if (hsize == 40) {
                // The masks follow a plain header; the palette (if any) follows them.
                palette_at += compression == kAlphaBitfields ? 16 : 12;
            }
            if (b.size() < masks_at + 16) return fail("truncated masks");
            red = Channel(le32(b, masks_at));
            green = Channel(le32(b, masks_at + 4));
            blue = Channel(le32(b, masks_at + 8));
            if (hsize >= 56 || compression == kAlphaBitfields) alpha = Channel(le32(b, masks_at + 12));
        }
    } else {
        return fail("unknown header");
    }
    const bool top_down = height < 0;
    if (top_down) height = -height;
    if (width <= 0 || height <= 0 || width > 0x7fffffff || height > 0x7fffffff) return fail("bad size");
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);

    const bool masked = compression == kBitfields || compression == kAlphaBitfields;
    const bool rle = compression == kRle8 || compression == kRle4;
    if (rle && (top_down || bpp != (compression == kRle8 ? 8u : 4u))) return fail("bad run-length coding");
    if (!rle && compression != kRgb && !masked) return fail("unsupported compression");
    if (masked && bpp != 16 && bpp != 32) return fail("bit masks need 16 or 32 bits");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return fail("unsupported depth");
    if (!masked && bpp == 16) {
        red = Channel(0x7c00), green = Channel(0x03e0), blue = Channel(0x001f);
    }

    // The palette: the declared number of colours, or all that the depth can index.
    std::vector<std::uint8_t> palette;  // RGB triples
    if (bpp <= 8) {
        std::uint64_t n = colours ? colours : (1u << bpp);
        n = std::min<std::uint64_t>(n, 256);
        // Some writers declare no count and store fewer entries: take those before the pixels.
        const std::uint64_t room_end = data_at > palette_at ? std::min<std::uint64_t>(data_at, b.size()) : b.size();
        n = std::min<std::uint64_t>(n, room_end > palette_at ? (room_end - palette_at) / entry : 0);
        if (n == 0) return fail("no palette");
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::size_t at = palette_at + i * entry;
            palette.insert(palette.end(), {b[at + 2], b[at + 1], b[at]});
        }
        palette.resize(256 * 3, 0);  // indices past the table read black
    }

    const bool has_alpha = alpha.mask != 0;
    const unsigned ch = has_alpha ? 4 : 3;
    if (auto refused = exceeds_picture_limit(w, h, ch)) return std::unexpected(*refused);
    if (data_at > b.size()) return fail("pixel data outside the file");

    Picture p;
    p.width = w;
    p.height = h;
    p.layout = has_alpha ? PixelLayout::RGBA : PixelLayout::RGB;
    p.px8.assign(std::size_t{w} * h * ch, 0);
    auto put_index = [&](std::uint32_t x, std::uint32_t y_up, unsigned index) {
        std::uint8_t* o = p.px8.data() + (std::size_t{h - 1 - y_up} * w + x) * ch;
        std::memcpy(o, palette.data() + index * 3, 3);
    };

    if (rle) {
        // Rows run bottom-up; pixels a delta skips stay black.
        std::size_t at = data_at;
        std::uint32_t x = 0, y = 0;
        const bool four = compression == kRle4;
        while (at + 1 < b.size() && y < h) {
            const unsigned count = b[at], value = b[at + 1];
            at += 2;
            if (count > 0) {
                for (unsigned i = 0; i < count && x < w; ++i, ++x) {
                    put_index(x, y, four ? ((i & 1) ? value & 15 : value >> 4) : value);
                }
            } else if (value == 0) {
                x = 0, ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (at + 1 >= b.size()) break;
                x += b[at], y += b[at + 1];
                at += 2;
            } else {
                const std::size_t run_bytes = four ? (value + 1) / 2 : value;
                if (at + run_bytes > b.size()) break;
                for (unsigned i = 0; i < value && x < w; ++i, ++x) {
                    const unsigned byte = b[at + (four ? i / 2 : i)];
                    put_index(x, y, four ? ((i & 1) ? byte & 15 : byte >> 4) : byte);
                }
                at += (run_bytes + 1) & ~std::size_t{1};
            }
        }
        return p;
    }

    const std::uint64_t stride = (std::uint64_t{bpp} * w + 31) / 32 * 4;
    if (data_at + stride * h > b.size()) return fail("truncated pixel data");
    for (std::uint32_t row = 0; row < h; ++row) {
        const std::uint8_t* in = b.data() + data_at + stride * row;
        const std::uint32_t y_up = top_down ? h - 1 - row : row;
        std::uint8_t* o = p.px8.data() + std::size_t{h - 1 - y_up} * w * ch;
        for (std::uint32_t x = 0; x < w; ++x, o += ch) {
            if (bpp <= 8) {
                const unsigned per_byte = 8 / bpp;
                const unsigned shift = 8 - bpp * (x % per_byte + 1);
                const unsigned index = (in[x / per_byte] >> shift) & ((1u << bpp) - 1);
                std::memcpy(o, palette.data() + index * 3, 3);
            } else if (bpp == 24) {
                o[0] = in[3 * x + 2], o[1] = in[3 * x + 1], o[2] = in[3 * x];
            } else if (bpp == 32 && !masked) {
                o[0] = in[4 * x + 2], o[1] = in[4 * x + 1], o[2] = in[4 * x];
            } else {
                const std::uint32_t px = bpp == 16 ? (in[2 * x] | (in[2 * x + 1] << 8))
                                                   : (in[4 * x] | (in[4 * x + 1] << 8) | (in[4 * x + 2] << 16) |
                                                      (std::uint32_t{in[4 * x + 3]} << 24));
                o[0] = red.get(px), o[1] = green.get(px), o[2] = blue.get(px);
                if (has_alpha) o[3] = alpha.get(px);
            }
        }
    }
    return p;
}

}  // namespace pelvor::photo
