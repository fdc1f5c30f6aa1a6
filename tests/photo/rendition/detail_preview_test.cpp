/*
 * Drives detail_preview_command through a fixture that gives each test its own temporary folder,
 * with local data pointed inside it so stored previews land in local/previews. Photos in formats
 * such as JPEG, PNG and AVIF are answered with their own path. RAW files are answered with a JPEG
 * made from their embedded picture, and HEIC files with one made from the decoded picture. Each
 * JPEG is turned upright, stored once under preview_file_name and reused while the photo's path,
 * time and size stay the same. Failure cases check the exact error texts.
 */
#include "photo/rendition/detail_preview.hpp"

#include <gtest/gtest.h>
#include <utime.h>

#include "photo/fixtures.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/rendition/rendition.hpp"

namespace pelvor::photo {
namespace {

using namespace testing;

struct DetailPreview : ::testing::Test {
    std::filesystem::path dir;
    platform::Folders folders;
    void SetUp() override {
        // The folder is named after the running test, so the files counted in previews come only
        // from that test.
        dir = temp_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        folders.local_data = dir / "local";
    }
    std::filesystem::path previews() const { return dir / "local" / "previews"; }
    std::size_t files_in_previews() const {
        std::error_code ec;
        // A previews folder that does not exist counts as zero files. The error_code form of
        // exists keeps this check from throwing.
        if (!std::filesystem::exists(previews(), ec)) return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(previews()), {}));
    }
    std::string answer(const std::filesystem::path& p) {
        // Records the error text as a test failure and gives an empty string, so a failed call
        // shows up as a mismatch in the caller's expectation.
        const auto r = detail_preview_command(p.string(), folders);
        EXPECT_TRUE(r) << r.error();
        return r ? r->get<std::string>() : "";
    }
};

// A RAW file with Orientation 6 whose embedded JPEG is 4 x 3 blocks, white top left.
Buf raw_file(bool with_jpeg) {
    Tiff t;
    t.first_ifd(8);
    // One IFD entry: tag 274 (Orientation), type SHORT, count 1, value 6.
    t.ifd(8, {{274, kShort, 1, 6}});
    t.grow(256);
    // The JPEG is placed at offset 256, after the IFD, and the buffer is then padded by a further
    // 2048 bytes.
    if (with_jpeg) t.put(256, jpeg(corner_marked(4, 3)));
    t.grow(t.b.size() + 2048);
    return t.b;
}

TEST_F(DetailPreview, OtherPhotosAreTheirOwnFile) {
    for (const char* name : {"a.JPG", "b.png", "c.avif"}) {
        EXPECT_EQ(answer(dir / name), (dir / name).string());
    }
    // Without local data there is no previews folder, so even a RAW file is answered with its own
    // path and nothing is written.
    folders.local_data.reset();
    EXPECT_EQ(answer(dir / "a.jpg"), (dir / "a.jpg").string());
    EXPECT_EQ(answer(dir / "a.nef"), (dir / "a.nef").string());  // no previews folder: the photo itself
    EXPECT_EQ(files_in_previews(), 0u);
}

TEST_F(DetailPreview, RawIsWrittenUprightOnceAndReused) {
    const auto raw = dir / "shot.ARW";
    write_file(raw, raw_file(true));
    utimbuf times{1000, 1000};
    utime(raw.c_str(), &times);
    const std::string first = answer(raw);
    EXPECT_EQ(std::filesystem::path(first).parent_path(), previews());
    EXPECT_EQ(std::filesystem::path(first).filename(), preview_file_name(raw, kDetailKind));
    const auto detail = decode_jpeg(read_file(first));
    ASSERT_TRUE(detail);
    // The white block moves from the top left to block column 2 of row 0. A clockwise turn sends
    // the top-left corner of the 4-wide, 3-tall grid to the top right, which is column 2 in the
    // turned 3-wide grid. Width and height come out swapped as well.
    EXPECT_EQ(detail->width, 24u);
    EXPECT_EQ(detail->height, 32u);
    EXPECT_EQ(white_block(*detail), std::pair(2u, 0u));

    // Same path, time and size: the file is answered without reading the photo again.
    Buf junk(read_file(raw).size(), 0);
    write_file(raw, junk);
    // write_file changes the modification time, so the old time is restored to keep the name
    // unchanged.
    utime(raw.c_str(), &times);
    EXPECT_EQ(answer(raw), first);

    // Touching the photo gives a new name, and a new file on the next request.
    write_file(raw, raw_file(true));
    utimbuf later{2000, 2000};
    utime(raw.c_str(), &later);
    const std::string second = answer(raw);
    EXPECT_NE(second, first);
    EXPECT_TRUE(std::filesystem::exists(second));
    // The older preview is not removed, so both files remain.
    EXPECT_EQ(files_in_previews(), 2u);
}

TEST_F(DetailPreview, Failures) {
    // This RAW file has the orientation entry but no embedded JPEG.
    write_file(dir / "empty.nef", raw_file(false));
    auto r = detail_preview_command((dir / "empty.nef").string(), folders);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no embedded rendition");

    // A missing RAW file reports the system's file error, while a missing HEIC reports only that
    // it could not be decoded.
    r = detail_preview_command((dir / "missing.cr2").string(), folders);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");

    r = detail_preview_command((dir / "missing.heic").string(), folders);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "could not decode");

    // A JPEG whose headers read but whose data cannot be decoded (its quantisation tables are
    // gone): the decoder's own text.
    Buf j = jpeg(corner_marked(4, 3));
    // Walks the marker segments from offset 2, just past SOI, up to SOS (0xDA). Each length is the
    // big-endian pair after the marker and includes itself, so a segment spans 2 + len bytes. A
    // DQT (0xDB) segment is erased where it stands, and at is not advanced because the next
    // segment has moved into its place.
    for (std::size_t at = 2; at + 4 < j.size() && j[at + 1] != 0xDA;) {
        const std::size_t len = 2 + ((j[at + 2] << 8) | j[at + 3]);
        if (j[at + 1] == 0xDB) {
            j.erase(j.begin() + std::ptrdiff_t(at), j.begin() + std::ptrdiff_t(at + len));
        } else {
            at += len;
        }
    }
    Tiff t;
    t.first_ifd(8);
    t.ifd(8, {{274, kShort, 1, 6}});
    t.put(256, j);
    t.grow(t.b.size() + 2048);
    write_file(dir / "broken.dng", t.b);
    r = detail_preview_command((dir / "broken.dng").string(), folders);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("table"), std::string::npos) << r.error();

    // r is a failure at this point, so this checks that none of the failed requests left a file in
    // previews.
    EXPECT_EQ(files_in_previews(), r ? 1u : 0u);
}

TEST_F(DetailPreview, HeicWithOrientationSixIsUpright) {
    ExifFields six;
    six.orientation = 6;
    // The HEIC carries the clockwise rotation and EXIF orientation 6 together. The test is skipped
    // when the library cannot encode HEVC.
    if (!encode_heic(dir / "p.HEIC", corner_marked(8, 6), heif_orientation_rotate_90_cw, exif_tiff(six))) {
        GTEST_SKIP() << "no HEVC encoder in libheif";
    }
    const std::string first = answer(dir / "p.HEIC");
    const auto detail = decode_jpeg(read_file(first));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->width, 48u);
    EXPECT_EQ(detail->height, 64u);
    // The 8 x 6 grid turned clockwise is 6 blocks wide, so the white top-left block ends up in
    // column 5 of row 0.
    EXPECT_EQ(white_block(*detail), std::pair(5u, 0u));
    // The second request reuses the stored file, so previews holds a single file.
    EXPECT_EQ(answer(dir / "p.HEIC"), first);
    EXPECT_EQ(files_in_previews(), 1u);
}

}  // namespace
}  // namespace pelvor::photo
