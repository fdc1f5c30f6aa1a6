/*
 * Builds minimal headers in memory for JPEG, PNG, GIF, BMP, TIFF in both byte orders, three WebP
 * chunk kinds and HEIF. Each one is written to a shared temp folder, and the test checks that
 * read_image_size returns its width and height. Truncated, unrecognised, empty and missing files
 * must give nullopt instead. A PNG saved under a .jpg name shows that the format is detected from
 * the content.
 */
#include "photo/formats/image_size.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace pelvor::photo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Size = std::pair<std::uint32_t, std::uint32_t>;

void put(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
void be16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }
void be32(Bytes& b, std::uint32_t v) { be16(b, v >> 16), be16(b, v & 0xFFFF); }
void le16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void le32(Bytes& b, std::uint32_t v) { le16(b, v & 0xFFFF), le16(b, v >> 16); }

// A box of the ISO media format around its body.
Bytes box(std::string_view type, const Bytes& body, bool full = false) {
    Bytes b;
    // The size covers the 8-byte size-and-type header, the 4 version/flag bytes of a full box, and
    // the body. For example, an ispe with an 8-byte body comes to 20.
    be32(b, static_cast<std::uint32_t>(8 + (full ? 4 : 0) + body.size()));
    put(b, type);
    if (full) be32(b, 0);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes jpeg(std::uint32_t w, std::uint32_t h, std::size_t app1_bytes) {
    Bytes b{0xFF, 0xD8, 0xFF, 0xE1};
    // A JPEG segment length counts its own two bytes, hence the + 2.
    be16(b, static_cast<std::uint32_t>(app1_bytes + 2));
    b.insert(b.end(), app1_bytes, 0xC0);  // marker-like bytes inside a segment are skipped
    b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x05, 0x01, 0x02, 0x03});  // a table, not a frame
    b.insert(b.end(), {0xFF, 0xFF, 0xC2, 0x00, 0x11, 0x08});        // fill byte, progressive frame
    // The frame header stores height before width.
    be16(b, h);
    be16(b, w);
    b.insert(b.end(), 12, 0);
    return b;
}

Bytes heif() {
    Bytes pitm, ispe_small, ispe_big, ipma;
    // pitm makes item 2 primary, and item 2's ispe is listed second. A probe that takes the first
    // ispe would report 320 x 240 instead of 4032 x 3024.
    be16(pitm, 2);
    be32(ispe_small, 320), be32(ispe_small, 240);
    be32(ispe_big, 4032), be32(ispe_big, 3024);
    be32(ipma, 2);                                           // two items
    // In each association byte, the high bit marks the property essential and the low seven bits
    // give its 1-based index into ipco.
    be16(ipma, 1), ipma.push_back(1), ipma.push_back(0x81);  // item 1: property 1
    be16(ipma, 2), ipma.push_back(1), ipma.push_back(0x82);  // item 2 (primary): property 2
    const Bytes ipco = box("ipco", cat({box("ispe", ispe_small, true), box("ispe", ispe_big, true)}));
    const Bytes meta = box("meta",
                           cat({box("hdlr", Bytes(20, 0), true), box("pitm", pitm, true),
                                box("iprp", cat({ipco, box("ipma", ipma, true)}))}),
                           true);
    // The ftyp body is the major brand, then a zero minor version, then the compatible brands.
    Bytes ftyp;
    put(ftyp, "heic");
    be32(ftyp, 0);
    put(ftyp, "mif1heic");
    return cat({box("ftyp", ftyp), meta, box("mdat", Bytes(64, 7))});
}

const fs::path& folder() {
    // Static, so every case shares one folder, created on the first call.
    static const fs::path dir = test::temp_folder("image-size");
    return dir;
}

fs::path write(const std::string& name, const Bytes& bytes) {
    const fs::path p = folder() / name;
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
}

TEST(ImageSize, ReadsTheHeaderOfEachFormatByContent) {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    put(png, "IHDR"), be32(png, 4000), be32(png, 3000), png.resize(40, 0);
    Bytes gif;
    put(gif, "GIF89a"), le16(gif, 640), le16(gif, 480), gif.resize(20, 0);
    Bytes bmp;
    // After the 14-byte file header come the info header size and width, then the height as -600.
    // A negative height marks a top-down bitmap, and its size is still expected as 800 x 600.
    put(bmp, "BM"), bmp.resize(14, 0), le32(bmp, 40), le32(bmp, 800),
        le32(bmp, static_cast<std::uint32_t>(-600)), bmp.resize(60, 0);
    Bytes tiff_le{'I', 'I', 42, 0};
    le32(tiff_le, 8), le16(tiff_le, 2);
    // Width is a SHORT (type 3), padded to four bytes, and height is a LONG (type 4). The
    // big-endian file swaps the two types, so both encodings get read.
    le16(tiff_le, 256), le16(tiff_le, 3), le32(tiff_le, 1), le16(tiff_le, 1200), le16(tiff_le, 0);
    le16(tiff_le, 257), le16(tiff_le, 4), le32(tiff_le, 1), le32(tiff_le, 900);
    le32(tiff_le, 0);
    Bytes tiff_be{'M', 'M', 0, 42};
    be32(tiff_be, 8), be16(tiff_be, 2);
    be16(tiff_be, 256), be16(tiff_be, 4), be32(tiff_be, 1), be32(tiff_be, 6016);
    be16(tiff_be, 257), be16(tiff_be, 3), be32(tiff_be, 1), be16(tiff_be, 4016), be16(tiff_be, 0);
    Bytes vp8x;
    put(vp8x, "RIFF"), le32(vp8x, 30), put(vp8x, "WEBPVP8X"), le32(vp8x, 10), le32(vp8x, 0);
    // These are the 24-bit fields 0x00077F = 1919 and 0x000437 = 1079, which plus one give 1920 x
    // 1080.
    vp8x.insert(vp8x.end(), {0x7F, 0x07, 0x00, 0x37, 0x04, 0x00});  // 1920 x 1080, minus one
    Bytes vp8l;
    put(vp8l, "RIFF"), le32(vp8l, 30), put(vp8l, "WEBPVP8L"), le32(vp8l, 10), vp8l.push_back(0x2F);
    // After the 0x2F signature byte come two 14-bit fields holding width - 1 and height - 1.
    le32(vp8l, (99u) | (49u << 14)), vp8l.resize(40, 0);  // 100 x 50
    Bytes vp8;
    put(vp8, "RIFF"), le32(vp8, 30), put(vp8, "WEBPVP8 "), le32(vp8, 10);
    // After the 3-byte frame tag and the 9D 01 2A start code, width and height follow as
    // little-endian 16-bit values.
    vp8.insert(vp8.end(), {0, 0, 0, 0x9D, 0x01, 0x2A}), le16(vp8, 300), le16(vp8, 200), vp8.resize(40, 0);

    Bytes truncated_jpeg = jpeg(5, 3, 30000);
    // Cutting the file at 20000 bytes ends it inside the 30000-byte APP1 segment, so no frame
    // header is ever reached.
    truncated_jpeg.resize(20000);

    struct Case {
        std::string name;
        Bytes bytes;
        std::optional<Size> size;
    };
    const Case cases[] = {
        {"a.jpg", jpeg(6000, 4000, 100), Size{6000, 4000}},
        {"big-exif.jpg", jpeg(5, 3, 30000), Size{5, 3}},  // frame header far past the first 8 KiB
        {"truncated.jpg", truncated_jpeg, std::nullopt},
        {"png-named.jpg", png, Size{4000, 3000}},
        {"a.gif", gif, Size{640, 480}},
        {"top-down.bmp", bmp, Size{800, 600}},
        {"a.tif", tiff_le, Size{1200, 900}},
        {"a.nef", tiff_be, Size{6016, 4016}},
        {"a.webp", vp8x, Size{1920, 1080}},
        {"lossless.webp", vp8l, Size{100, 50}},
        {"lossy.webp", vp8, Size{300, 200}},
        {"a.heic", heif(), Size{4032, 3024}},  // the primary item's size, not the first listed
        {"x.jpg", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, std::nullopt},
        {"empty.png", Bytes{}, std::nullopt},
        {"short.png", Bytes(png.begin(), png.begin() + 18), std::nullopt},
    };
    // Each case is written under its own name, so the extension varies while the content decides
    // the result.
    for (const Case& c : cases) EXPECT_EQ(read_image_size(write(c.name, c.bytes)), c.size) << c.name;
    EXPECT_EQ(read_image_size(folder() / "missing.jpg"), std::nullopt);
}

}  // namespace
}  // namespace pelvor::photo
