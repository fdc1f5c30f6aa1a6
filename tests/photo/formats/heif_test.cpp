#include "photo/formats/heif.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "photo/fixtures.hpp"
#include "photo/formats/reader.hpp"

namespace pelvor::photo {
namespace {

using namespace testing;

TEST(Heif, TurnedUprightExactlyOnce) {
    const auto dir = temp_folder("heif");
    // Stored as 8 x 6 blocks with the white block top left; every file below means "turn this
    // 90 degrees clockwise", so upright is 6 x 8 blocks with the white block top right.
    const Picture stored = corner_marked(8, 6);
    ExifFields six;
    six.orientation = 6;
    const Buf exif = exif_tiff(six);
    if (!encode_heic(dir / "both.heic", stored, heif_orientation_rotate_90_cw, exif) ||
        !encode_heic(dir / "container.heif", stored, heif_orientation_rotate_90_cw, {}) ||
        !encode_heic(dir / "exif.HEIC", stored, heif_orientation_normal, exif)) {
        GTEST_SKIP() << "no HEVC encoder in libheif";
    }
    std::vector<std::string> names = {"both.heic", "container.heif", "exif.HEIC"};
    // What phones and heif-enc write for a JPEG with Orientation 6: the Exif block only.
    write_file(dir / "six.jpg", with_app1(jpeg(stored), exif));
    const std::string cmd = "heif-enc -q 90 '" + (dir / "six.jpg").string() + "' -o '" +
                            (dir / "heif-enc.heic").string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) names.push_back("heif-enc.heic");

    for (const auto& name : names) {
        const PhotoRead r = read_upright_photo(dir / name);
        EXPECT_EQ(r.kind, PhotoKind::Heif) << name;
        ASSERT_TRUE(r.picture) << name;
        EXPECT_EQ(r.picture->layout, PixelLayout::RGB) << name;
        EXPECT_EQ(r.picture->bits, 8) << name;
        EXPECT_EQ(r.picture->width, 48u) << name;
        EXPECT_EQ(r.picture->height, 64u) << name;
        EXPECT_EQ(white_block(*r.picture), std::pair(5u, 0u)) << name;
    }

    write_file(dir / "broken.heic", Buf{0, 0, 0, 8, 'f', 't', 'y', 'p'});
    EXPECT_FALSE(read_upright_photo(dir / "broken.heic").picture);
    EXPECT_FALSE(read_upright_photo(dir / "missing.heic").picture);
}

// A file whose coded picture is larger than the size it gives it (the size its claim is made
// for) is refused, not held and measured beyond that claim.
TEST(Heif, ACodedPictureOfAnotherSizeThanDeclaredIsRefused) {
    const auto dir = temp_folder("heif-size");
    if (!encode_heic(dir / "p.heic", gradient(64, 48), heif_orientation_normal, {}))
        GTEST_SKIP() << "no HEVC encoder in libheif";
    const Buf whole = read_file(dir / "p.heic");
    const auto picture = decode_heif(whole);
    ASSERT_TRUE(picture);
    EXPECT_EQ(std::pair(picture->width, picture->height), std::pair(64u, 48u));
    Buf smaller = whole;
    for (std::size_t i = 4; i + 16 <= smaller.size(); ++i)
        if (std::memcmp(smaller.data() + i, "ispe", 4) == 0) {
            smaller[i + 11] = 16;  // 16 x 12 where 64 x 48 are coded
            smaller[i + 15] = 12;
        }
    EXPECT_FALSE(decode_heif(smaller));
}

}  // namespace
}  // namespace pelvor::photo
