// Fixture makers for the photo tests: pictures encoded with the libraries, and hand-built TIFF
// structures with full control over every offset.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/encode.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "photo/picture.hpp"
#include "support/temp_dir.hpp"

namespace pelvor::photo::testing {

using Buf = std::vector<std::uint8_t>;

inline Picture picture8(std::uint32_t w, std::uint32_t h, PixelLayout layout, Buf px) {
    Picture p;
    p.width = w;
    p.height = h;
    p.layout = layout;
    p.px8 = std::move(px);
    return p;
}

// A w x h RGB picture whose pixel (x, y) is (40 x, 40 y, 200): every turn is visible.
inline Picture gradient(std::uint32_t w, std::uint32_t h) {
    Buf px;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            px.push_back(std::uint8_t(40 * x));
            px.push_back(std::uint8_t(40 * y));
            px.push_back(200);
        }
    return picture8(w, h, PixelLayout::RGB, px);
}

// A photo-like scene of soft rings and ramps: resized copies of it hash alike.
inline Picture rings(std::uint32_t w, std::uint32_t h) {
    Buf px;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h, r = std::hypot(u - 0.4, v - 0.5);
            px.insert(px.end(), {std::uint8_t(255 * (0.5 + 0.5 * std::sin(r * 20))), std::uint8_t(200 * u),
                                 std::uint8_t(255 * (1 - v))});
        }
    return picture8(w, h, PixelLayout::RGB, px);
}

// A picture of w x h blocks of 8 x 8 pixels (so JPEG keeps each block's colour closely):
// block (x, y) is white when (x, y) is the top-left block, black otherwise.
inline Picture corner_marked(std::uint32_t bw, std::uint32_t bh) {
    Picture p = picture8(bw * 8, bh * 8, PixelLayout::RGB, Buf(std::size_t{bw} * bh * 64 * 3, 0));
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c) p.px8[(std::size_t{y} * p.width + x) * 3 + c] = 255;
    return p;
}

// Where the white block of a decoded corner_marked picture ended up, as (column, row) of blocks.
inline std::pair<std::uint32_t, std::uint32_t> white_block(const Picture& p) {
    for (std::uint32_t by = 0; by < p.height / 8; ++by)
        for (std::uint32_t bx = 0; bx < p.width / 8; ++bx) {
            const std::size_t at = ((std::size_t{by} * 8 + 4) * p.width + bx * 8 + 4) * p.channels();
            if (p.px8[at] > 128) return {bx, by};
        }
    return {~0u, ~0u};
}

inline Buf jpeg(const Picture& p, int quality = 95) {
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool grey = p.layout == PixelLayout::L;
    tjCompress2(h, p.px8.data(), int(p.width), 0, int(p.height), grey ? TJPF_GRAY : TJPF_RGB, &out, &size,
                grey ? TJSAMP_GRAY : TJSAMP_444, quality, 0);
    Buf b(out, out + size);
    tjFree(out);
    tjDestroy(h);
    return b;
}

// The JPEG with an APP1 "Exif" segment holding `tiff` right after its start marker.
inline Buf with_app1(Buf jpg, const Buf& tiff) {
    Buf seg = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    seg.insert(seg.end(), tiff.begin(), tiff.end());
    const std::size_t len = seg.size() - 2;
    seg[2] = std::uint8_t(len >> 8);
    seg[3] = std::uint8_t(len);
    jpg.insert(jpg.begin() + 2, seg.begin(), seg.end());
    return jpg;
}

struct PngOptions {
    int colour_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    std::vector<png_color> palette;
    std::vector<png_byte> trans;  // palette alpha
    Buf exif;
};

inline PngOptions opts(int colour_type, int bit_depth, std::vector<png_color> palette = {},
                       std::vector<png_byte> trans = {}) {
    PngOptions o;
    o.colour_type = colour_type;
    o.bit_depth = bit_depth;
    o.palette = std::move(palette);
    o.trans = std::move(trans);
    return o;
}

// rows: packed samples in PNG order (16-bit samples big-endian).
inline Buf png(std::uint32_t w, std::uint32_t h, const Buf& packed, const PngOptions& o) {
    Buf out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* o = static_cast<Buf*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, o.bit_depth, o.colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!o.palette.empty()) png_set_PLTE(png, info, o.palette.data(), int(o.palette.size()));
    if (!o.trans.empty()) png_set_tRNS(png, info, o.trans.data(), int(o.trans.size()), nullptr);
    if (!o.exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(o.exif.size()), const_cast<png_bytep>(o.exif.data()));
    png_write_info(png, info);
    const std::size_t row = packed.size() / h;
    for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, packed.data() + y * row);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A 3 x 2 GIF of two frames: the first covers (1, 0) and (2, 0) with red and the transparent
// index 0; the second is all blue.
inline Buf two_frame_gif() {
    Buf out;
    int err = 0;
    GifFileType* g = EGifOpen(
        &out,
        [](GifFileType* f, const GifByteType* d, int n) {
            static_cast<Buf*>(f->UserData)->insert(static_cast<Buf*>(f->UserData)->end(), d, d + n);
            return n;
        },
        &err);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, 3, 2, 2, 0, map);
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, 0};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(g, 1, 0, 2, 1, false, nullptr);
    GifPixelType row[2] = {1, 0};
    EGifPutLine(g, row, 2);
    EGifPutImageDesc(g, 0, 0, 3, 2, false, nullptr);
    GifPixelType all[3] = {3, 3, 3};
    EGifPutLine(g, all, 3);
    EGifPutLine(g, all, 3);
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);

    return out;
}

inline Buf webp_lossless(const Picture& p) {
    std::uint8_t* out = nullptr;
    const std::size_t n =
        p.layout == PixelLayout::RGBA
            ? WebPEncodeLosslessRGBA(p.px8.data(), int(p.width), int(p.height), int(p.width * 4), &out)
            : WebPEncodeLosslessRGB(p.px8.data(), int(p.width), int(p.height), int(p.width * 3), &out);
    Buf b(out, out + n);
    WebPFree(out);
    return b;
}

inline void write_file(const std::filesystem::path& path, const Buf& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline Buf read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Buf(std::istreambuf_iterator<char>(in), {});
}

using pelvor::test::temp_folder;

// A HEIC file made with libheif's encoder: `turn` becomes the container's rotation (irot), and
// `exif` (when not empty) its Exif block. False when no HEVC encoder is available.
inline bool encode_heic(const std::filesystem::path& file, const Picture& p, heif_orientation turn,
                        const Buf& exif) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    bool ok = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code == heif_error_Ok;
    heif_image* img = nullptr;
    heif_image_handle* handle = nullptr;
    heif_encoding_options* options = heif_encoding_options_alloc();
    if (ok) {
        heif_encoder_set_lossy_quality(enc, 90);
        heif_image_create(int(p.width), int(p.height), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          &img);
        heif_image_add_plane(img, heif_channel_interleaved, int(p.width), int(p.height), 8);
        int stride = 0;
        std::uint8_t* d = heif_image_get_plane(img, heif_channel_interleaved, &stride);
        for (std::uint32_t y = 0; y < p.height; ++y)
            std::memcpy(d + y * stride, p.px8.data() + y * p.width * 3, p.width * 3);
        options->image_orientation = turn;
        ok = heif_context_encode_image(ctx, img, enc, options, &handle).code == heif_error_Ok;
    }
    if (ok && !exif.empty())
        ok = heif_context_add_exif_metadata(ctx, handle, exif.data(), int(exif.size())).code == heif_error_Ok;
    if (ok) ok = heif_context_write_to_file(ctx, file.c_str()).code == heif_error_Ok;
    heif_encoding_options_free(options);
    if (handle) heif_image_handle_release(handle);
    if (img) heif_image_release(img);
    if (enc) heif_encoder_release(enc);
    heif_context_free(ctx);
    return ok;
}

// Byte-level TIFF structures in either byte order.
struct Tiff {
    bool be = false;
    Buf b;

    explicit Tiff(bool big_endian = false, std::size_t size = 8) : be(big_endian), b(size, 0) {
        b[0] = b[1] = be ? 'M' : 'I';
        u16(2, 42);
    }
    void grow(std::size_t end) {
        if (b.size() < end) b.resize(end, 0);
    }
    void u16(std::size_t at, std::uint32_t v) {
        grow(at + 2);
        b[at + (be ? 0 : 1)] = std::uint8_t(v >> 8);
        b[at + (be ? 1 : 0)] = std::uint8_t(v);
    }
    void u32(std::size_t at, std::uint32_t v) {
        grow(at + 4);
        for (int i = 0; i < 4; ++i) b[at + (be ? 3 - i : i)] = std::uint8_t(v >> (8 * i));
    }
    void put(std::size_t at, std::string_view s) {
        grow(at + s.size());
        std::memcpy(b.data() + at, s.data(), s.size());
    }
    void put(std::size_t at, const Buf& s) {
        grow(at + s.size());
        std::memcpy(b.data() + at, s.data(), s.size());
    }
    void first_ifd(std::uint32_t at) { u32(4, at); }

    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;  // a single SHORT is written in the field's first two bytes
    };
    // An IFD at `at` with its next-IFD offset; answers the offset just past it.
    std::size_t ifd(std::size_t at, std::initializer_list<Entry> entries, std::uint32_t next = 0) {
        u16(at, std::uint32_t(entries.size()));
        std::size_t e = at + 2;
        for (const auto& en : entries) {
            u16(e, en.tag);
            u16(e + 2, en.type);
            u32(e + 4, en.count);
            if (en.type == 3 && en.count == 1) {
                u32(e + 8, 0);
                u16(e + 8, en.value);
            } else {
                u32(e + 8, en.value);
            }
            e += 12;
        }
        u32(e, next);
        return e + 4;
    }
};

constexpr std::uint16_t kAscii = 2, kShort = 3, kLong = 4, kRational = 5;

using Rationals = std::array<std::pair<std::uint32_t, std::uint32_t>, 3>;

// What an EXIF block of the tests carries; empty texts and absent values are left out.
struct ExifFields {
    std::optional<std::uint16_t> orientation;
    std::string date;   // DateTimeOriginal, written with its terminating NUL
    std::string model;  // Model, written as given (add the NUL yourself)
    std::optional<Rationals> lat, lon;
    std::string lat_ref, lon_ref;  // written with a NUL when short enough to stand in the entry
    bool big_endian = false;
};

inline Buf exif_tiff(const ExifFields& s) {
    Tiff t(s.big_endian);
    t.first_ifd(8);
    // IFD0 at 8, values from 200, the Exif IFD at 400, the GPS IFD at 500, rationals from 600.
    std::vector<Tiff::Entry> ifd0;
    if (!s.model.empty()) {
        ifd0.push_back({272, kAscii, std::uint32_t(s.model.size()), 200});
        t.put(200, s.model);
    }
    if (s.orientation) ifd0.push_back({274, kShort, 1, *s.orientation});
    if (!s.date.empty()) {
        ifd0.push_back({34665, kLong, 1, 400});
        const std::string d = s.date + std::string(1, '\0');
        t.put(300, d);
        t.ifd(400, {{36867, kAscii, std::uint32_t(d.size()), 300}});
    }
    const bool gps = s.lat || s.lon;
    if (gps) ifd0.push_back({34853, kLong, 1, 500});
    std::size_t at = 8;
    t.u16(at, std::uint32_t(ifd0.size()));
    for (std::size_t i = 0; i < ifd0.size(); ++i) {
        const auto& e = ifd0[i];
        const std::size_t p = at + 2 + 12 * i;
        t.u16(p, e.tag), t.u16(p + 2, e.type), t.u32(p + 4, e.count);
        if (e.type == kShort) {
            t.u32(p + 8, 0);
            t.u16(p + 8, e.value);
        } else if (e.tag == 272 && e.count <= 4) {  // short values stand in the entry itself
            t.u32(p + 8, 0);
            t.put(p + 8, s.model);
        } else {
            t.u32(p + 8, e.value);
        }
    }
    t.u32(at + 2 + 12 * ifd0.size(), 0);
    if (gps) {
        std::size_t e = 502, n = 0, data = 600;
        const auto add_ref = [&](std::uint16_t tag, const std::string& ref) {
            if (ref.empty()) return;
            const std::string r = ref.size() < 4 ? ref + std::string(1, '\0') : ref;
            t.u16(e, tag), t.u16(e + 2, kAscii), t.u32(e + 4, std::uint32_t(r.size()));
            if (r.size() <= 4) {
                t.u32(e + 8, 0);
                t.put(e + 8, r);
            } else {
                t.u32(e + 8, std::uint32_t(data));
                t.put(data, r);
                data += 32;
            }
            e += 12, ++n;
        };
        const auto add_value = [&](std::uint16_t tag, const std::optional<Rationals>& v) {
            if (!v) return;
            t.u16(e, tag), t.u16(e + 2, kRational), t.u32(e + 4, 3), t.u32(e + 8, std::uint32_t(data));
            for (int i = 0; i < 3; ++i)
                t.u32(data + 8 * i, (*v)[i].first), t.u32(data + 8 * i + 4, (*v)[i].second);
            data += 32;
            e += 12, ++n;
        };
        add_ref(1, s.lat_ref);
        add_value(2, s.lat);
        add_ref(3, s.lon_ref);
        add_value(4, s.lon);
        t.u16(500, std::uint32_t(n));
        t.u32(e, 0);
        t.grow(data);
    }
    return t.b;
}

}  // namespace pelvor::photo::testing
