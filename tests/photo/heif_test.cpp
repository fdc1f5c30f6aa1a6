#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstdlib>

#include "fixtures.hpp"
#include "photo/reader.hpp"

namespace pelvor::photo {
namespace {

using namespace testing;

// A HEIC file made with libheif's encoder: `turn` becomes the container's rotation (irot), and
// `exif` (when not empty) its Exif block. False when no HEVC encoder is available.
bool encode_heic(const std::filesystem::path& file, const Picture& p, heif_orientation turn, const Buf& exif) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    bool ok = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code == heif_error_Ok;
    heif_image* img = nullptr;
    heif_image_handle* handle = nullptr;
    heif_encoding_options* options = heif_encoding_options_alloc();
    if (ok) {
        heif_encoder_set_lossy_quality(enc, 90);
        heif_image_create(int(p.width), int(p.height), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
        heif_image_add_plane(img, heif_channel_interleaved, int(p.width), int(p.height), 8);
        int stride = 0;
        std::uint8_t* d = heif_image_get_plane(img, heif_channel_interleaved, &stride);
        for (std::uint32_t y = 0; y < p.height; ++y) std::memcpy(d + y * stride, p.px8.data() + y * p.width * 3, p.width * 3);
        options->image_orientation = turn;
        ok = heif_context_encode_image(ctx, img, enc, options, &handle).code == heif_error_Ok;
    }
    if (ok && !exif.empty()) ok = heif_context_add_exif_metadata(ctx, handle, exif.data(), int(exif.size())).code == heif_error_Ok;
    if (ok) ok = heif_context_write_to_file(ctx, file.c_str()).code == heif_error_Ok;
    heif_encoding_options_free(options);
    if (handle) heif_image_handle_release(handle);
    if (img) heif_image_release(img);
    if (enc) heif_encoder_release(enc);
    heif_context_free(ctx);
    return ok;
}

TEST(Heif, TurnedUprightExactlyOnce) {
    const auto dir = temp_folder("heif");
    // Stored as 8 x 6 blocks with the white block top left; every file below means "turn this
    // 90 degrees clockwise", so upright is 6 x 8 blocks with the white block top right.
    const Picture stored = corner_marked(8, 6);
    ExifSpec six;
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

}  // namespace
}  // namespace pelvor::photo
