/*
 * Checks the rendition helpers: fit_size scaling into a bound on the longer side, and the
 * thumbnail and preview JPEG encoders. For the encoders it checks output size, a baseline frame
 * with quality-75 tables and no chroma subsampling, and RGB output for every input layout.
 * preview_file_name is checked as the hex SHA-256 of a '|'-joined text of the photo's path, a
 * fixed field, the kind, the modification time and the size. previews_dir and store_rendition are
 * then exercised on the real file system.
 */
#include "photo/rendition/rendition.hpp"

#include <gtest/gtest.h>
#include <utime.h>

#include "photo/fixtures.hpp"
#include "photo/formats/decoders.hpp"
#include "platform/path_text.hpp"
#include "util/sha256.hpp"

namespace pelvor::photo {
namespace {

using namespace testing;
using Dims = std::pair<std::uint32_t, std::uint32_t>;

TEST(Rendition, FitSizes) {
    struct Case {
        std::uint32_t w, h, bound;
        Dims want;
    };
    // Worked cases: 321 x 200 in 320 gives 200 * 320 / 321 = 199.4, so the height becomes 199. 10
    // x 10000 in 1600 gives 10 * 1600 / 10000 = 1.6, so the width becomes 2. 10000 x 10 in 320
    // gives 0.32, which is kept at 1, so no side is ever 0.
    const Case cases[] = {
        {320, 200, 320, {320, 200}},   {321, 200, 320, {320, 199}},
        {4000, 3000, 320, {320, 240}}, {4000, 3000, 1600, {1600, 1200}},
        {10000, 10, 320, {320, 1}},    {10, 10000, 1600, {2, 1600}},
        {1, 1, 320, {1, 1}},           {3000, 4000, 320, {240, 320}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_size(c.w, c.h, c.bound), c.want) << c.w << "x" << c.h << " in " << c.bound;

    // The renditions themselves come out at those sizes.
    const Picture big = picture8(4000, 3000, PixelLayout::L, Buf(4000 * 3000, 128));
    EXPECT_EQ(jpeg_dimensions(*make_thumbnail_jpeg(big)), Dims(320, 240));
    EXPECT_EQ(jpeg_dimensions(*make_preview_jpeg(big)), Dims(1600, 1200));
    const Picture strip = picture8(10000, 10, PixelLayout::RGB, Buf(10000 * 10 * 3, 30));
    EXPECT_EQ(jpeg_dimensions(*make_thumbnail_jpeg(strip)), Dims(320, 1));
    // An empty picture gives no JPEG at all, rather than an empty file.
    EXPECT_EQ(make_thumbnail_jpeg(Picture{}), std::nullopt);
}

TEST(Rendition, BaselineJpegQuality75WithoutSubsampling) {
    // An RGBA picture: the alpha channel is dropped, the pixels kept.
    Picture rgba = picture8(320, 200, PixelLayout::RGBA, {});
    for (std::size_t i = 0; i < 320 * 200; ++i) rgba.px8.insert(rgba.px8.end(), {200, 100, 50, 0});
    const auto jpg = make_thumbnail_jpeg(rgba);
    ASSERT_TRUE(jpg);
    const Buf& j = *jpg;
    ASSERT_GT(j.size(), 20u);
    // The five bytes after SOI, the APP0 marker and its length are the JFIF identifier with its
    // terminating zero.
    EXPECT_EQ(std::string(j.begin() + 6, j.begin() + 11), std::string("JFIF\0", 5));

    // Walk the segments: one baseline frame of three components sampled 1 x 1, and the standard
    // tables scaled to (v * 50 + 50) / 100.
    bool baseline = false;
    std::vector<Buf> tables;
    // The marker byte sits at at + 1 and the big-endian length at at + 2; the length counts itself
    // but not the marker, so the next segment starts at at + 2 + len. The loop stops at SOS
    // because entropy-coded data follows it.
    for (std::size_t at = 2; at + 4 <= j.size();) {
        const unsigned marker = j[at + 1];
        const std::size_t len = (j[at + 2] << 8) | j[at + 3];
        if (marker == 0xDA) break;
        const std::uint8_t* body = j.data() + at + 4;
        // In the SOF0 body, byte 5 is the component count, after the precision, height and width.
        // Each component then takes three bytes (id, sampling, table), and sampling 0x11 means 1 x
        // 1 on both axes.
        if (marker == 0xC0) {
            baseline = true;
            ASSERT_EQ(body[5], 3);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(body[6 + 3 * c + 1], 0x11) << "component " << c;
        }
        EXPECT_NE(marker, 0xC2) << "progressive";
        if (marker == 0xDB) {
            // A DQT body holds 65-byte tables: one precision and id byte, then 64 8-bit values in
            // zigzag order. len - 2 leaves out the length field itself.
            for (std::size_t t = 0; t + 65 <= len - 2; t += 65)
                tables.emplace_back(body + t + 1, body + t + 65);
        }
        at += 2 + len;
    }
    EXPECT_TRUE(baseline);
    ASSERT_EQ(tables.size(), 2u);
    // Zigzag positions 0, 1, 2, 63 hold the natural positions 0, 1, 8, 63: luminance 16, 11, 12,
    // 99 and chrominance 17, 18, 18, 99 in the standard's tables.
    EXPECT_EQ((Buf{tables[0][0], tables[0][1], tables[0][2], tables[0][63]}), (Buf{8, 6, 6, 50}));
    EXPECT_EQ((Buf{tables[1][0], tables[1][1], tables[1][2], tables[1][63]}), (Buf{9, 9, 9, 50}));

    const auto back = decode_jpeg(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->layout, PixelLayout::RGB);
    // A tolerance of 3 allows for the loss from JPEG compression of a flat colour.
    EXPECT_NEAR(back->px8[0], 200, 3);
    EXPECT_NEAR(back->px8[1], 100, 3);
    EXPECT_NEAR(back->px8[2], 50, 3);

    // Grey and 16-bit pictures are encoded as RGB too.
    Picture grey16;
    grey16.width = 2, grey16.height = 2, grey16.layout = PixelLayout::L, grey16.bits = 16;
    grey16.px16 = {65535, 65535, 65535, 65535};
    const auto g = decode_jpeg(*make_thumbnail_jpeg(grey16));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->layout, PixelLayout::RGB);
    // A full-scale 16-bit grey comes back near white; the margin below 255 allows for compression
    // loss.
    EXPECT_GE(g->px8[0], 250);
}

TEST(Rendition, FileNames) {
    // A file that cannot be read is named with time 0 and size 0.
    EXPECT_EQ(preview_file_name("/nowhere/b.nef", kDetailKind),
              "e9f2ce18ab61398a8909fee488402d810b646809ea556d5797419229025141cf.jpg");

    const auto dir = temp_folder("names");
    const auto a = dir / "a.jpg";
    write_file(a, Buf(512, 1));
    const auto set_time = [](const std::filesystem::path& p, time_t t) {
        utimbuf times{t, t};
        ASSERT_EQ(utime(p.c_str(), &times), 0);
    };
    set_time(a, 61);
    // The name is the hex SHA-256 of the path text, the fixed field 2, the kind's text, the time
    // in seconds and the size in bytes, joined by '|'.
    const auto expected = [](const std::string& text) { return util::to_hex(util::sha256(text)) + ".jpg"; };
    const std::string name = preview_file_name(a, kThumbKind);
    EXPECT_EQ(name, expected(platform::path_text(a) + "|2|thumb|61|512"));

    // Kind, time, size and path each change the name; a time before 1970 counts as 0.
    EXPECT_NE(preview_file_name(a, kGridKind), name);
    set_time(a, -100);
    // The time of -100 is written as 0 in the hashed text.
    EXPECT_EQ(preview_file_name(a, kThumbKind), expected(platform::path_text(a) + "|2|thumb|0|512"));
    set_time(a, 61);
    write_file(a, Buf(513, 1));
    // write_file moves the modification time, so the time is reset to 61 and only the size differs
    // from the first name.
    set_time(a, 61);
    EXPECT_NE(preview_file_name(a, kThumbKind), name);
    std::filesystem::copy_file(a, dir / "A.JPG");
    set_time(dir / "A.JPG", 61);
    // Same bytes and time but a path that differs in case: the name follows the exact path text.
    EXPECT_NE(preview_file_name(dir / "A.JPG", kThumbKind), preview_file_name(a, kThumbKind));
}

TEST(Rendition, FolderAndWrites) {
    const auto base = temp_folder("folders");
    platform::Folders f;
    EXPECT_EQ(previews_dir(f), std::nullopt);
    f.local_data = base / "local" / "app";
    const auto dir = previews_dir(f);
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, base / "local" / "app" / "previews");
    // previews_dir creates the folder, not just names it.
    EXPECT_TRUE(std::filesystem::is_directory(*dir));
    EXPECT_EQ(previews_dir(f), dir);  // an existing folder is no failure
    write_file(base / "file", Buf{1});
    f.local_data = base / "file";
    // A regular file where the folder should go makes previews_dir fail with nullopt.
    EXPECT_EQ(previews_dir(f), std::nullopt);

    // A rendition is written whole under its name, and an existing one is kept.
    const auto target = *dir / "x.jpg";
    ASSERT_TRUE(store_rendition(target, Buf{1, 2, 3}));
    // Storing over an existing file still reports success but keeps the first content. The count
    // of one shows no second file was left beside it.
    ASSERT_TRUE(store_rendition(target, Buf{9}));
    EXPECT_EQ(read_file(target), (Buf{1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*dir), {}), 1);
    // A missing parent folder is not created; the store reports failure.
    EXPECT_FALSE(store_rendition(base / "missing" / "y.jpg", Buf{1}));
}

}  // namespace
}  // namespace pelvor::photo
