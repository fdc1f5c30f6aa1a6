// Windows bitmaps: every header version, 1/4/8-bit palettes (plain or run-length coded), 16/24/32-bit
// pixels with or without bit masks. Every read is checked against the file's length.
#include <bit>
#include <cstring>

#include "photo/formats/byte_cursor.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/formats/probes.hpp"

namespace pelvor::photo {
namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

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

// Walks run-length coded rows (bottom-up) from `at`, calling put(x, y, index) for each pixel a
// run or an absolute run sets inside the picture; pixels a delta skips stay as they are. True
// when the codes describe the whole picture (an end-of-picture code, or every row reached);
// false when the data ends first.
template <typename Put>
bool walk_runs(Bytes b, std::size_t at, std::uint32_t w, std::uint32_t h, bool four, Put&& put) {
    std::uint32_t x = 0, y = 0;
    while (y < h) {
        if (at + 1 >= b.size()) return false;
        const unsigned count = b[at], value = b[at + 1];
        at += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count && x < w; ++i, ++x) {
                put(x, y, four ? ((i & 1) ? value & 15 : value >> 4) : value);
            }
        } else if (value == 0) {
            x = 0, ++y;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (at + 1 >= b.size()) return false;
            x += b[at], y += b[at + 1];
            at += 2;
        } else {
            const std::size_t run_bytes = four ? (value + 1) / 2 : value;
            if (at + run_bytes > b.size()) return false;
            for (unsigned i = 0; i < value && x < w; ++i, ++x) {
                const unsigned byte = b[at + (four ? i / 2 : i)];
                put(x, y, four ? ((i & 1) ? byte & 15 : byte >> 4) : byte);
            }
            at += (run_bytes + 1) & ~std::size_t{1};
        }
    }
    return true;
}

}  // namespace

Decoded decode_bmp(Bytes b) {
    const ByteCursor in(b, ByteOrder::Little);
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return fail("not a bitmap");
    const std::uint64_t data_at = *in.u32(10);
    const std::uint32_t hsize = *in.u32(14);
    std::int64_t width, height;
    std::uint32_t bpp, compression = kRgb, colours = 0;
    std::size_t palette_at, entry = 4;
    Channel red, green, blue, alpha;
    if (hsize == 12) {
        width = *in.u16(18);
        height = static_cast<std::int16_t>(*in.u16(20));
        bpp = *in.u16(24);
        palette_at = 26;
        entry = 3;
    } else if (hsize >= 40 && hsize <= 256) {
        if (b.size() < 14 + std::size_t{hsize}) return fail("truncated header");
        width = static_cast<std::int32_t>(*in.u32(18));
        height = static_cast<std::int32_t>(*in.u32(22));
        bpp = *in.u16(28);
        compression = *in.u32(30);
        colours = *in.u32(46);
        palette_at = 14 + hsize;
        if (compression == kBitfields || compression == kAlphaBitfields) {
            constexpr std::size_t masks_at = 54;
            if (hsize == 40) {
                // The masks follow a plain header; the palette (if any) follows them.
                palette_at += compression == kAlphaBitfields ? 16 : 12;
            }
            if (!in.has(masks_at, 16)) return fail("truncated masks");
            red = Channel(*in.u32(masks_at));
            green = Channel(*in.u32(masks_at + 4));
            blue = Channel(*in.u32(masks_at + 8));
            if (hsize >= 56 || compression == kAlphaBitfields) alpha = Channel(*in.u32(masks_at + 12));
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
    // Nothing is allocated before the data is known to describe the whole picture: a few bytes
    // may declare a huge one.
    const std::uint64_t stride = (std::uint64_t{bpp} * w + 31) / 32 * 4;
    if (rle) {
        if (!walk_runs(b, data_at, w, h, compression == kRle4, [](std::uint32_t, std::uint32_t, unsigned) {})) {
            return fail("truncated pixel data");
        }
    } else if (data_at + stride * h > b.size()) {
        return fail("truncated pixel data");
    }

    auto claim = claim_picture(w, h, ch);
    if (!claim) return std::unexpected(claim.error());
    Picture p;
    p.width = w;
    p.height = h;
    p.layout = has_alpha ? PixelLayout::RGBA : PixelLayout::RGB;
    p.claim = std::move(*claim);
    // Pixels a run-length delta skips stay black.
    p.px8.assign(std::size_t{w} * h * ch, 0);
    if (rle) {
        walk_runs(b, data_at, w, h, compression == kRle4, [&](std::uint32_t x, std::uint32_t y_up, unsigned index) {
            std::uint8_t* o = p.px8.data() + (std::size_t{h - 1 - y_up} * w + x) * ch;
            std::memcpy(o, palette.data() + index * 3, 3);
        });
        return p;
    }
    for (std::uint32_t row = 0; row < h; ++row) {
        const std::uint8_t* src = b.data() + data_at + stride * row;
        const std::uint32_t y_up = top_down ? h - 1 - row : row;
        std::uint8_t* o = p.px8.data() + std::size_t{h - 1 - y_up} * w * ch;
        for (std::uint32_t x = 0; x < w; ++x, o += ch) {
            if (bpp <= 8) {
                const unsigned per_byte = 8 / bpp;
                const unsigned shift = 8 - bpp * (x % per_byte + 1);
                const unsigned index = (src[x / per_byte] >> shift) & ((1u << bpp) - 1);
                std::memcpy(o, palette.data() + index * 3, 3);
            } else if (bpp == 24) {
                o[0] = src[3 * x + 2], o[1] = src[3 * x + 1], o[2] = src[3 * x];
            } else if (bpp == 32 && !masked) {
                o[0] = src[4 * x + 2], o[1] = src[4 * x + 1], o[2] = src[4 * x];
            } else {
                const std::uint32_t px = bpp == 16 ? load16(src + 2 * x, ByteOrder::Little) : load32(src + 4 * x, ByteOrder::Little);
                o[0] = red.get(px), o[1] = green.get(px), o[2] = blue.get(px);
                if (has_alpha) o[3] = alpha.get(px);
            }
        }
    }
    return p;
}

std::optional<PixelSize> bmp_header_size(ByteSource& s) {
    const auto h = s.view(0, 22);
    if (!h) return std::nullopt;
    const std::uint32_t header = load32(h->data() + 14, ByteOrder::Little);
    if (header == 12) return PixelSize{load16(h->data() + 18, ByteOrder::Little), load16(h->data() + 20, ByteOrder::Little)};
    const auto v = header >= 16 ? s.view(0, 26) : std::nullopt;
    if (!v) return std::nullopt;
    const auto w = static_cast<std::int32_t>(load32(v->data() + 18, ByteOrder::Little));
    const auto ht = static_cast<std::int32_t>(load32(v->data() + 22, ByteOrder::Little));
    if (w < 0 || ht == INT32_MIN) return std::nullopt;
    // A negative height marks rows stored top-down.
    return PixelSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(ht < 0 ? -ht : ht)};
}

}  // namespace pelvor::photo
