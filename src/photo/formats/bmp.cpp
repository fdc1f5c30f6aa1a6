// Windows bitmaps: every header version, 1/4/8-bit palettes (plain or run-length coded), 16/24/32-bit
// pixels with or without bit masks. Every read is checked against the file's length.
#include <bit>
#include <cstring>

#include "photo/formats/byte_cursor.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/formats/format_table.hpp"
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

std::unexpected<std::string> fail(const char* why) { return std::unexpected(std::string("BMP: ") + why); }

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

// What the file and info headers say about the picture, checked for what this decoder reads.
struct BmpLayout {
    std::uint32_t w = 0, h = 0;
    bool top_down = false;
    std::uint32_t bpp = 0, compression = kRgb, colours = 0;
    std::uint64_t data_at = 0;
    std::size_t palette_at = 0, entry = 4;  // palette entries are 3 bytes in the oldest header
    Channel red, green, blue, alpha;
    bool masked() const { return compression == kBitfields || compression == kAlphaBitfields; }
    bool rle() const { return compression == kRle8 || compression == kRle4; }
};

std::expected<BmpLayout, std::string> read_layout(Bytes b) {
    const ByteCursor in(b, ByteOrder::Little);
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return fail("not a bitmap");
    BmpLayout l;
    l.data_at = *in.u32(10);
    const std::uint32_t hsize = *in.u32(14);
    std::int64_t width, height;
    if (hsize == 12) {
        width = *in.u16(18);
        height = static_cast<std::int16_t>(*in.u16(20));
        l.bpp = *in.u16(24);
        l.palette_at = 26;
        l.entry = 3;
    } else if (hsize >= 40 && hsize <= 256) {
        if (b.size() < 14 + std::size_t{hsize}) return fail("truncated header");
        width = static_cast<std::int32_t>(*in.u32(18));
        height = static_cast<std::int32_t>(*in.u32(22));
        l.bpp = *in.u16(28);
        l.compression = *in.u32(30);
        l.colours = *in.u32(46);
        l.palette_at = 14 + hsize;
        if (l.masked()) {
            constexpr std::size_t kMasksAt = 54;
            if (hsize == 40) {
                // The masks follow a plain header; the palette (if any) follows them.
                l.palette_at += l.compression == kAlphaBitfields ? 16 : 12;
            }
            if (!in.has(kMasksAt, 16)) return fail("truncated masks");
            l.red = Channel(*in.u32(kMasksAt));
            l.green = Channel(*in.u32(kMasksAt + 4));
            l.blue = Channel(*in.u32(kMasksAt + 8));
            if (hsize >= 56 || l.compression == kAlphaBitfields) l.alpha = Channel(*in.u32(kMasksAt + 12));
        }
    } else {
        return fail("unknown header");
    }
    l.top_down = height < 0;
    if (l.top_down) height = -height;
    if (width <= 0 || height <= 0 || width > 0x7fffffff || height > 0x7fffffff) return fail("bad size");
    l.w = static_cast<std::uint32_t>(width), l.h = static_cast<std::uint32_t>(height);

    const std::uint32_t bpp = l.bpp;
    if (l.rle() && (l.top_down || bpp != (l.compression == kRle8 ? 8u : 4u)))
        return fail("bad run-length coding");
    if (!l.rle() && l.compression != kRgb && !l.masked()) return fail("unsupported compression");
    if (l.masked() && bpp != 16 && bpp != 32) return fail("bit masks need 16 or 32 bits");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return fail("unsupported depth");
    if (!l.masked() && bpp == 16) {
        l.red = Channel(0x7c00), l.green = Channel(0x03e0), l.blue = Channel(0x001f);
    }
    return l;
}

// The palette as RGB triples, 256 of them (indices past the table read black): the declared
// number of colours, or all that the depth can index.
std::expected<std::vector<std::uint8_t>, std::string> read_palette(Bytes b, const BmpLayout& l) {
    std::uint64_t n = l.colours ? l.colours : (1u << l.bpp);
    n = std::min<std::uint64_t>(n, 256);
    // Some writers declare no count and store fewer entries: take those before the pixels.
    const std::uint64_t room_end =
        l.data_at > l.palette_at ? std::min<std::uint64_t>(l.data_at, b.size()) : b.size();
    n = std::min<std::uint64_t>(n, room_end > l.palette_at ? (room_end - l.palette_at) / l.entry : 0);
    if (n == 0) return fail("no palette");
    std::vector<std::uint8_t> palette;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::size_t at = l.palette_at + i * l.entry;
        palette.insert(palette.end(), {b[at + 2], b[at + 1], b[at]});
    }
    palette.resize(256 * 3, 0);
    return palette;
}

// Rows without run-length coding, bottom-up unless the header said otherwise.
void decode_rows(Bytes b, const BmpLayout& l, std::uint64_t stride, const std::vector<std::uint8_t>& palette,
                 Picture& p) {
    const std::uint32_t w = l.w, h = l.h, bpp = l.bpp;
    const unsigned ch = p.channels();
    const bool has_alpha = l.alpha.mask != 0;
    for (std::uint32_t row = 0; row < h; ++row) {
        const std::uint8_t* src = b.data() + l.data_at + stride * row;
        const std::uint32_t y_up = l.top_down ? h - 1 - row : row;
        std::uint8_t* o = p.px8.data() + std::size_t{h - 1 - y_up} * w * ch;
        for (std::uint32_t x = 0; x < w; ++x, o += ch) {
            if (bpp <= 8) {
                const unsigned per_byte = 8 / bpp;
                const unsigned shift = 8 - bpp * (x % per_byte + 1);
                const unsigned index = (src[x / per_byte] >> shift) & ((1u << bpp) - 1);
                std::memcpy(o, palette.data() + index * 3, 3);
            } else if (bpp == 24) {
                o[0] = src[3 * x + 2], o[1] = src[3 * x + 1], o[2] = src[3 * x];
            } else if (bpp == 32 && !l.masked()) {
                o[0] = src[4 * x + 2], o[1] = src[4 * x + 1], o[2] = src[4 * x];
            } else {
                const std::uint32_t px = bpp == 16 ? load16(src + 2 * x, ByteOrder::Little)
                                                   : load32(src + 4 * x, ByteOrder::Little);
                o[0] = l.red.get(px), o[1] = l.green.get(px), o[2] = l.blue.get(px);
                if (has_alpha) o[3] = l.alpha.get(px);
            }
        }
    }
}

}  // namespace

Decoded decode_bmp(Bytes b) {
    const auto layout = read_layout(b);
    if (!layout) return std::unexpected(layout.error());
    const BmpLayout& l = *layout;
    const std::uint32_t w = l.w, h = l.h;
    std::vector<std::uint8_t> palette;
    if (l.bpp <= 8) {
        auto read = read_palette(b, l);
        if (!read) return std::unexpected(read.error());
        palette = std::move(*read);
    }

    const bool has_alpha = l.alpha.mask != 0;
    const unsigned ch = has_alpha ? 4 : 3;
    if (auto refused = exceeds_picture_limit(w, h, ch)) return std::unexpected(*refused);
    if (l.data_at > b.size()) return fail("pixel data outside the file");
    // Nothing is allocated before the data is known to describe the whole picture: a few bytes
    // may declare a huge one.
    const std::uint64_t stride = (std::uint64_t{l.bpp} * w + 31) / 32 * 4;
    const bool four = l.compression == kRle4;
    if (l.rle()) {
        if (!walk_runs(b, l.data_at, w, h, four, [](std::uint32_t, std::uint32_t, unsigned) {})) {
            return fail("truncated pixel data");
        }
    } else if (l.data_at + stride * h > b.size()) {
        return fail("truncated pixel data");
    }

    auto claim = claim_picture({.width = w, .height = h, .bytes_per_pixel = ch});
    if (!claim) return std::unexpected(claim.error());
    Picture p;
    p.width = w;
    p.height = h;
    p.layout = has_alpha ? PixelLayout::RGBA : PixelLayout::RGB;
    p.claim = std::move(*claim);
    // Pixels a run-length delta skips stay black.
    p.px8.assign(std::size_t{w} * h * ch, 0);
    if (l.rle()) {
        walk_runs(b, l.data_at, w, h, four, [&](std::uint32_t x, std::uint32_t y_up, unsigned index) {
            std::uint8_t* o = p.px8.data() + (std::size_t{h - 1 - y_up} * w + x) * ch;
            std::memcpy(o, palette.data() + index * 3, 3);
        });
    } else {
        decode_rows(b, l, stride, palette, p);
    }
    return p;
}

std::optional<PixelSize> bmp_header_size(ByteSource& s) {
    const auto h = s.view(0, 22);
    if (!h) return std::nullopt;
    const std::uint32_t header = load32(h->data() + 14, ByteOrder::Little);
    if (header == 12)
        return PixelSize{load16(h->data() + 18, ByteOrder::Little),
                         load16(h->data() + 20, ByteOrder::Little)};
    const auto v = header >= 16 ? s.view(0, 26) : std::nullopt;
    if (!v) return std::nullopt;
    const auto w = static_cast<std::int32_t>(load32(v->data() + 18, ByteOrder::Little));
    const auto ht = static_cast<std::int32_t>(load32(v->data() + 22, ByteOrder::Little));
    if (w < 0 || ht == INT32_MIN) return std::nullopt;
    // A negative height marks rows stored top-down.
    return PixelSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(ht < 0 ? -ht : ht)};
}

extern const FormatCodec bmp_codec{
    .sniff = [](std::span<const std::uint8_t> head) { return has_signature(head, 0, "BM"); },
    .header_size = bmp_header_size,
    .decode = decode_bmp,
};

}  // namespace pelvor::photo
