#include "photo/formats/format_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "photo/fixtures.hpp"
#include "photo/formats/image_size.hpp"
#include "photo/formats/reader.hpp"

namespace pelvor::photo {
namespace {

using namespace testing;
using Size = std::pair<std::uint32_t, std::uint32_t>;

void be32(Buf& b, std::uint32_t v) {
    b.insert(b.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

Buf iso_box(std::string_view type, const Buf& body, bool full = false) {
    Buf b;
    be32(b, std::uint32_t(8 + (full ? 4 : 0) + body.size()));
    b.insert(b.end(), type.begin(), type.end());
    if (full) be32(b, 0);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The headers of an ISO media file of `brand` declaring one picture of w x h, and no picture data.
Buf iso_headers(std::string_view brand, std::uint32_t w, std::uint32_t h) {
    Buf ftyp(brand.begin(), brand.end()), ispe;
    be32(ftyp, 0);
    ftyp.insert(ftyp.end(), {'m', 'i', 'f', '1'});
    be32(ispe, w), be32(ispe, h);
    const Buf iprp = iso_box("iprp", iso_box("ipco", iso_box("ispe", ispe, true)));
    Buf meta_body = iso_box("hdlr", Buf(20, 0), true);
    meta_body.insert(meta_body.end(), iprp.begin(), iprp.end());
    Buf out = iso_box("ftyp", ftyp);
    for (const Buf& part : {iso_box("meta", meta_body, true), iso_box("mdat", Buf(16, 0))})
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A bottom-up 24-bit bitmap of w x h, every row padded to four bytes.
Buf bmp24(std::uint32_t w, std::uint32_t h) {
    const std::uint32_t row = (w * 3 + 3) / 4 * 4, pixels = row * h;
    Tiff t;  // only for its little-endian writers
    t.b.assign(54 + pixels, 0);
    t.put(0, "BM");
    t.u32(2, 54 + pixels), t.u32(10, 54), t.u32(14, 40), t.u32(18, w), t.u32(22, h);
    t.u16(26, 1), t.u16(28, 24), t.u32(34, pixels);
    return t.b;
}

// An uncompressed 8-bit grey TIFF of w x h in one strip.
Buf grey_tiff(std::uint32_t w, std::uint32_t h) {
    Tiff t;
    t.first_ifd(8);
    const std::size_t strip = t.ifd(8, {{256, kLong, 1, w},
                                        {257, kLong, 1, h},
                                        {258, kShort, 1, 8},
                                        {259, kShort, 1, 1},
                                        {262, kShort, 1, 1},
                                        {273, kLong, 1, 0},
                                        {277, kShort, 1, 1},
                                        {278, kLong, 1, h},
                                        {279, kLong, 1, w * h}});
    t.u32(8 + 2 + 5 * 12 + 8, std::uint32_t(strip));  // StripOffsets: right after the IFD
    t.put(strip, Buf(std::size_t{w} * h, 128));
    return t.b;
}

// A camera RAW file as most are: a TIFF structure declaring the sensor's size, with a smaller
// JPEG rendition inside it.
Buf raw_with_preview(std::uint32_t w, std::uint32_t h, const Buf& preview) {
    Tiff t(true);
    t.first_ifd(8);
    t.ifd(8, {{256, kLong, 1, w}, {257, kLong, 1, h}});
    t.put(256, preview);
    t.grow(t.b.size() + 4096);  // the sensor data
    return t.b;
}

struct Sample {
    Buf bytes;
    Size declared;                // what the header probe reads
    std::optional<Size> picture;  // what the reader makes of it, upright
};

// One small file of each format the table lists.
std::map<std::string_view, Sample> samples(const std::filesystem::path& dir) {
    std::map<std::string_view, Sample> out;
    out["JPEG"] = {jpeg(gradient(6, 4)), {6, 4}, Size{6, 4}};
    out["PNG"] = {png(5, 3, Buf(15, 90), opts(PNG_COLOR_TYPE_GRAY, 8)), {5, 3}, Size{5, 3}};
    out["GIF"] = {two_frame_gif(), {3, 2}, Size{3, 2}};
    out["BMP"] = {bmp24(3, 2), {3, 2}, Size{3, 2}};
    out["TIFF"] = {grey_tiff(4, 3), {4, 3}, Size{4, 3}};
    out["WebP"] = {webp_lossless(gradient(7, 5)), {7, 5}, Size{7, 5}};
    // Without an HEVC encoder the HEIF file is headers alone, and only its probe can be checked.
    if (encode_heic(dir / "encoded.heic", gradient(8, 6), heif_orientation_normal, {}))
        out["HEIF"] = {read_file(dir / "encoded.heic"), {8, 6}, Size{8, 6}};
    else
        out["HEIF"] = {iso_headers("heic", 8, 6), {8, 6}, std::nullopt};
    out["AVIF"] = {iso_headers("avif", 9, 7), {9, 7}, std::nullopt};
    out["RAW"] = {raw_with_preview(6016, 4016, jpeg(gradient(8, 6))), {6016, 4016}, Size{8, 6}};
    return out;
}

std::string upper(std::string_view s) {
    std::string u(s);
    std::ranges::transform(u, u.begin(),
                           [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return u;
}

// For each format, a file of it under each of its extensions: the extension names the format,
// the leading bytes sniff as its container, the header probe reads the declared size, and the
// reader takes it by its kind to the picture it holds.
TEST(FormatTable, ExtensionSniffProbeAndReaderAgreeOnAFileOfEachFormat) {
    const auto dir = temp_folder("format-table");
    const auto all = samples(dir);
    ASSERT_EQ(all.size(), photo_formats().size())
        << "a sample for each format, and none for a format not listed";
    for (const PhotoFormat& format : photo_formats()) {
        SCOPED_TRACE(format.name);
        const auto sample = all.find(format.name);
        ASSERT_NE(sample, all.end()) << "no sample file";
        const Sample& s = sample->second;
        EXPECT_EQ(sniff(s.bytes), format.container);
        ASSERT_FALSE(format.types.empty());
        for (const FileType& type : format.types) {
            SCOPED_TRACE(type.extension);
            EXPECT_EQ(format_for_extension(type.extension), &format);
            EXPECT_EQ(format_for_extension(upper(type.extension)), &format);
            const auto file = dir / ("photo." + upper(type.extension));
            write_file(file, s.bytes);
            EXPECT_EQ(read_image_size(file), s.declared);
            const PhotoRead read = read_upright_photo(file);
            EXPECT_EQ(read.kind, format.kind);
            ASSERT_EQ(read.picture.has_value(), s.picture.has_value());
            if (read.picture) {
                EXPECT_EQ(Size(read.picture->width, read.picture->height), *s.picture);
            }
        }
    }
}

// The extensions a scan lists and the types the page is served them under: each once.
TEST(FormatTable, EachExtensionOnceWithItsFormatAndType) {
    const std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> expected = {
        {"jpg", "JPEG", "image/jpeg"},
        {"jpeg", "JPEG", "image/jpeg"},
        {"png", "PNG", "image/png"},
        {"gif", "GIF", "image/gif"},
        {"bmp", "BMP", "image/bmp"},
        {"tif", "TIFF", "image/tiff"},
        {"tiff", "TIFF", "image/tiff"},
        {"webp", "WebP", "image/webp"},
        {"heic", "HEIF", "image/heic"},
        {"heif", "HEIF", "image/heif"},
        {"avif", "AVIF", "image/avif"},
        {"dng", "RAW", ""},
        {"arw", "RAW", ""},
        {"sr2", "RAW", ""},
        {"srf", "RAW", ""},
        {"cr2", "RAW", ""},
        {"cr3", "RAW", ""},
        {"nef", "RAW", ""},
        {"nrw", "RAW", ""},
        {"orf", "RAW", ""},
        {"rw2", "RAW", ""},
        {"raf", "RAW", ""},
        {"pef", "RAW", ""},
    };
    std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> listed;
    for (const PhotoFormat& format : photo_formats())
        for (const FileType& type : format.types) listed.emplace_back(type.extension, format.name, type.mime);
    EXPECT_EQ(listed, expected);
    for (const auto& [ext, name, mime] : expected) {
        ASSERT_TRUE(format_for_extension(ext)) << ext;
        EXPECT_EQ(format_for_extension(ext)->name, name);
        EXPECT_EQ(mime_type_for_extension(upper(ext)), mime);
    }
    for (std::string_view other : {"jfif", "svg", "", "jp", "jpgg", "j\xC3\xA9g"})
        EXPECT_FALSE(format_for_extension(other)) << other;
}

// Sniffing goes by the leading bytes alone, and a signature at the start of a file wins over the
// HEIF family's at offset 4.
TEST(FormatTable, SniffingByLeadingBytes) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view head;
        Container container;
    } cases[] = {
        {"BM\0\0ftypheic"sv, Container::Bmp},
        {"II\x2A\0ftypheic"sv, Container::Tiff},
        {"RIFFftypWEBP"sv, Container::WebP},
        {"RIFFftypheic"sv, Container::Heif},
        {"\0\0\0\x18"
         "ftypavif"sv,
         Container::Heif},
        {"\xFF"sv, Container::Unknown},
        {"GIF87"sv, Container::Unknown},
        {""sv, Container::Unknown},
        {"hello world\n"sv, Container::Unknown},
    };
    for (const auto& c : cases) {
        const std::span head(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size());
        EXPECT_EQ(sniff(head), c.container) << c.head;
    }
}

}  // namespace
}  // namespace pelvor::photo
