// Tiny photo files that declare pictures far larger than their bytes can fill, of every format
// with a decoder of its own: the kind of file a hostile folder holds to stall a scan. Built by
// hand, byte by byte; each is a few dozen to a few hundred bytes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelvor::test::hostile {

using Bytes = std::vector<std::uint8_t>;

inline void put_be(Bytes& b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_le(Bytes& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_text(Bytes& b, std::string_view s) {
    for (const char c : s) b.push_back(static_cast<std::uint8_t>(c));
}

inline void png_chunk(Bytes& b, std::string_view type, const Bytes& data) {
    put_be(b, data.size(), 4);
    const std::size_t from = b.size();
    put_text(b, type);
    b.insert(b.end(), data.begin(), data.end());
    const auto crc = ::crc32(0, b.data() + from, static_cast<uInt>(b.size() - from));
    put_be(b, crc, 4);
}

// A PNG whose header declares width x height of `colour_type` (0 grey, 2 RGB, 6 RGBA) at 8 bits,
// and whose one IDAT chunk holds only `idat` (nothing, or the start of a zlib stream).
inline Bytes png_without_data(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                              const Bytes& idat = {}) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be(ihdr, width, 4);
    put_be(ihdr, height, 4);
    ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
    png_chunk(b, "IHDR", ihdr);
    png_chunk(b, "IDAT", idat);
    png_chunk(b, "IEND", {});
    return b;
}

// A GIF whose logical screen is width x height and whose one frame is a single pixel: 35 bytes.
inline Bytes gif_with_one_pixel(std::uint16_t width, std::uint16_t height) {
    Bytes b;
    put_text(b, "GIF89a");
    put_le(b, width, 2);
    put_le(b, height, 2);
    b.insert(b.end(), {0x80, 0, 0});                       // a global colour table of two colours
    b.insert(b.end(), {0, 0, 0, 255, 255, 255});           // black, white
    b.insert(b.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});  // the frame: 1 x 1 at the corner
    // LZW with 2-bit codes: clear (4), index 0, end (5), three bits each.
    b.insert(b.end(), {2, 2, 0x44, 0x01, 0, 0x3B});
    return b;
}

// A little-endian TIFF of width x height, 8-bit grey, one strip of `compression` (1 none, 5 LZW,
// 8 Deflate, 32773 PackBits) whose byte count is what the picture needs uncompressed, while the
// file stops a few bytes into the strip.
inline Bytes tiff_with_cut_strip(std::uint32_t width, std::uint32_t height, std::uint16_t compression = 1,
                                 std::uint16_t samples = 1) {
    Bytes b = {'I', 'I', 42, 0};
    put_le(b, 8, 4);
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const std::uint32_t strip_at = 8 + 2 + 10 * 12 + 4 + 8;
    const std::vector<Entry> entries = {
        {256, 4, 1, width},
        {257, 4, 1, height},
        {258, 3, 1, 8},
        {259, 3, 1, compression},
        {262, 3, 1, samples == 1 ? 1u : 2u},
        {273, 4, 1, strip_at},
        {277, 3, 1, samples},
        {278, 4, 1, height},
        {279, 4, 1, static_cast<std::uint32_t>(std::uint64_t{width} * height * samples)},
        {284, 3, 1, 1},
    };
    put_le(b, entries.size(), 2);
    for (const auto& e : entries) {
        put_le(b, e.tag, 2);
        put_le(b, e.type, 2);
        put_le(b, e.count, 4);
        put_le(b, e.value, 4);
    }
    put_le(b, 0, 4);  // no next directory
    put_le(b, 0, 8);  // padding up to the strip
    b.insert(b.end(), {0x78, 0x9C, 0x80, 0x00, 0x11, 0x22, 0x33, 0x44});
    return b;
}

// A lossy WebP whose frame header declares width x height (at most 16383 each) and whose data
// stops right after that header, though its chunk says it holds far more.
inline Bytes webp_cut(std::uint16_t width, std::uint16_t height) {
    Bytes frame = {0x50, 0x01, 0x00, 0x9D, 0x01, 0x2A};  // a key frame, then the start code
    put_le(frame, width, 2);
    put_le(frame, height, 2);
    frame.insert(frame.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    Bytes b;
    put_text(b, "RIFF");
    put_le(b, 4 + 8 + 1000000, 4);
    put_text(b, "WEBP");
    put_text(b, "VP8 ");
    put_le(b, 1000000, 4);
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
}

// An ISO box: size, type, body.
inline Bytes box(std::string_view type, const Bytes& body) {
    Bytes b;
    put_be(b, 8 + body.size(), 4);
    put_text(b, type);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
inline Bytes full_box(std::string_view type, std::uint8_t version, const Bytes& body) {
    Bytes b = {version, 0, 0, 0};
    b.insert(b.end(), body.begin(), body.end());
    return box(type, b);
}

// A HEIC whose primary item is a grid of rows x columns tiles, each tile declared
// tile_width x tile_height, every tile an HEVC item whose data is the same few bytes.
inline Bytes heic_grid(std::uint16_t rows, std::uint16_t columns, std::uint32_t tile_width,
                       std::uint32_t tile_height) {
    const std::uint32_t tiles = std::uint32_t{rows} * columns;
    const std::uint32_t out_w = tile_width * columns, out_h = tile_height * rows;
    Bytes ftyp;
    put_text(ftyp, "heic");
    put_be(ftyp, 0, 4);
    put_text(ftyp, "mif1heic");
    Bytes hdlr(4, 0);
    put_text(hdlr, "pict");
    hdlr.insert(hdlr.end(), 13, 0);
    Bytes pitm;
    put_be(pitm, 1, 2);
    Bytes iinf;
    put_be(iinf, 1 + tiles, 2);
    const auto infe = [](std::uint16_t id, std::string_view type) {
        Bytes e;
        put_be(e, id, 2);
        put_be(e, 0, 2);
        put_text(e, type);
        e.push_back(0);
        return full_box("infe", 2, e);
    };
    auto grid_infe = infe(1, "grid");
    iinf.insert(iinf.end(), grid_infe.begin(), grid_infe.end());
    for (std::uint32_t t = 0; t < tiles; ++t) {
        auto e = infe(static_cast<std::uint16_t>(2 + t), "hvc1");
        iinf.insert(iinf.end(), e.begin(), e.end());
    }
    Bytes dimg;
    put_be(dimg, 1, 2);
    put_be(dimg, tiles, 2);
    for (std::uint32_t t = 0; t < tiles; ++t) put_be(dimg, 2 + t, 2);
    const Bytes iref = full_box("iref", 0, box("dimg", dimg));
    // hvcC: version 1, Main profile, level 3.0, 4:2:0 8-bit, no parameter sets.
    const Bytes hvcc = box("hvcC", {1,  0x01, 0x60, 0,    0,    0,    0x90, 0, 0, 0,    0, 0,
                                    90, 0xF0, 0,    0xFC, 0xFD, 0xF8, 0xF8, 0, 0, 0x0F, 0});
    const auto ispe = [](std::uint32_t w, std::uint32_t h) {
        Bytes e;
        put_be(e, w, 4);
        put_be(e, h, 4);
        return full_box("ispe", 0, e);
    };
    Bytes ipco_body = hvcc;
    for (const auto& p : {ispe(tile_width, tile_height), ispe(out_w, out_h)})
        ipco_body.insert(ipco_body.end(), p.begin(), p.end());
    Bytes ipma;
    put_be(ipma, 1 + tiles, 4);
    ipma.insert(ipma.end(), {0, 1, 1, 0x03});  // the grid: its size
    for (std::uint32_t t = 0; t < tiles; ++t) {
        put_be(ipma, 2 + t, 2);
        ipma.insert(ipma.end(), {2, 0x81, 0x02});  // each tile: the decoder setup, its size
    }
    Bytes iprp_body = box("ipco", ipco_body);
    const Bytes ipma_box = full_box("ipma", 0, ipma);
    iprp_body.insert(iprp_body.end(), ipma_box.begin(), ipma_box.end());
    const Bytes iprp = box("iprp", iprp_body);

    // The grid's description and the one tile's bytes come after the meta box, in mdat.
    const Bytes grid = {0,
                        0,
                        static_cast<std::uint8_t>(rows - 1),
                        static_cast<std::uint8_t>(columns - 1),
                        static_cast<std::uint8_t>(out_w >> 8),
                        static_cast<std::uint8_t>(out_w),
                        static_cast<std::uint8_t>(out_h >> 8),
                        static_cast<std::uint8_t>(out_h)};
    const Bytes tile = {0, 0, 0, 4, 0x26, 0x01, 0xAF, 0x00};
    const auto build = [&](std::uint32_t mdat_at) {
        Bytes iloc = {0x44, 0x00};  // 4-byte offsets and lengths, no base offset
        put_be(iloc, 1 + tiles, 2);
        put_be(iloc, 1, 2);
        put_be(iloc, 0, 2);
        put_be(iloc, 1, 2);
        put_be(iloc, mdat_at + 8, 4);
        put_be(iloc, grid.size(), 4);
        for (std::uint32_t t = 0; t < tiles; ++t) {
            put_be(iloc, 2 + t, 2);
            put_be(iloc, 0, 2);
            put_be(iloc, 1, 2);
            put_be(iloc, mdat_at + 8 + grid.size(), 4);
            put_be(iloc, tile.size(), 4);
        }
        Bytes meta_body = full_box("hdlr", 0, hdlr);
        for (const auto& part :
             {full_box("pitm", 0, pitm), full_box("iinf", 0, iinf), iref, iprp, full_box("iloc", 0, iloc)})
            meta_body.insert(meta_body.end(), part.begin(), part.end());
        Bytes file = box("ftyp", ftyp);
        const Bytes meta = full_box("meta", 0, meta_body);
        file.insert(file.end(), meta.begin(), meta.end());
        return file;
    };
    const auto head = build(0);
    Bytes file = build(static_cast<std::uint32_t>(head.size()));
    Bytes mdat = grid;
    mdat.insert(mdat.end(), tile.begin(), tile.end());
    const Bytes mdat_box = box("mdat", mdat);
    file.insert(file.end(), mdat_box.begin(), mdat_box.end());
    return file;
}

// A baseline grey JPEG of `bytes` bytes whose frame declares side x side, with the smallest tables
// (one code of each kind) and coded data for a few dozen blocks before it stops: a copy cut
// short right after its headers.
inline Bytes jpeg_cut(std::uint16_t side, std::size_t bytes = 161) {
    Bytes b = {0xFF, 0xD8};
    b.insert(b.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});  // one quantisation table, all ones
    b.insert(b.end(), 64, 1);
    b.insert(b.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08});
    put_be(b, side, 2);
    put_be(b, side, 2);
    b.insert(b.end(), {0x01, 0x01, 0x11, 0x00});
    for (const std::uint8_t table : {0x00, 0x10}) {  // DC, then AC: one code of one bit, for 0
        b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, table, 0x01});
        b.insert(b.end(), 15, 0);
        b.push_back(0x00);
    }
    b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    b.resize(bytes, 0x00);  // each block: no DC change, then the end of block
    return b;
}

// A progressive JPEG of `components` (1 or 3, each sampled 1 x 1) whose frame declares side x side,
// with the smallest DC table (one code of one bit) and `bytes` bytes in all: its first scan, of
// every DC coefficient, stops after a few thousand blocks, as a copy cut short does.
inline Bytes jpeg_progressive_cut(std::uint16_t side, int components, std::size_t bytes = 300) {
    Bytes b = {0xFF, 0xD8};
    b.insert(b.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});  // one quantisation table, all ones
    b.insert(b.end(), 64, 1);
    b.insert(b.end(), {0xFF, 0xC2});
    put_be(b, 8 + 3 * components, 2);
    b.push_back(0x08);
    put_be(b, side, 2);
    put_be(b, side, 2);
    b.push_back(static_cast<std::uint8_t>(components));
    for (int c = 1; c <= components; ++c) b.insert(b.end(), {static_cast<std::uint8_t>(c), 0x11, 0x00});
    b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01});  // DC: one code of one bit, for 0
    b.insert(b.end(), 15, 0);
    b.push_back(0x00);
    b.insert(b.end(), {0xFF, 0xDA});
    put_be(b, 6 + 2 * components, 2);
    b.push_back(static_cast<std::uint8_t>(components));
    for (int c = 1; c <= components; ++c) b.insert(b.end(), {static_cast<std::uint8_t>(c), 0x00});
    b.insert(b.end(), {0x00, 0x00, 0x00});  // coefficients 0 to 0, first pass
    b.resize(bytes, 0x00);                  // each block: no DC change
    return b;
}

// `per_kind` files of each of the five kinds above, as (folder/name, bytes), each declaring a
// picture of 90 to 400 megapixels that the decoders' 512 MiB limit lets through, no two alike.
inline std::vector<std::pair<std::string, Bytes>> hostile_set(int per_kind) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (int i = 0; i < per_kind; ++i) {
        const auto n = std::to_string(i);
        const std::uint32_t grow = static_cast<std::uint32_t>(i) * 97;
        static constexpr std::uint8_t kColour[] = {0, 2, 6};
        static constexpr std::uint32_t kSide[] = {20000, 13000, 11000};
        files.emplace_back("png/" + n + ".png",
                           png_without_data(kSide[i % 3] - grow, kSide[i % 3], kColour[i % 3]));
        files.emplace_back("gif/" + n + ".gif",
                           gif_with_one_pixel(static_cast<std::uint16_t>(11500 - grow), 11500));
        static constexpr std::uint16_t kCompression[] = {1, 5, 8, 32773};
        files.emplace_back("tiff/" + n + ".tif",
                           i % 2 ? tiff_with_cut_strip(13000 - grow, 13000, kCompression[i % 4], 3)
                                 : tiff_with_cut_strip(20000 - grow, 20000, kCompression[i % 4]));
        files.emplace_back("webp/" + n + ".webp", webp_cut(static_cast<std::uint16_t>(11000 - grow), 11000));
        files.emplace_back("heic/" + n + ".heic", i % 2 ? heic_grid(2, 2, 5000 - grow, 5000)
                                                        : heic_grid(4, 4, 2500 - grow / 4, 2500));
    }
    return files;
}

}  // namespace pelvor::test::hostile
