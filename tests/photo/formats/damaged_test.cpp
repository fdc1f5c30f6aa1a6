#include <gtest/gtest.h>

#include <random>

#include "photo/fixtures.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/formats/exif.hpp"
#include "photo/formats/raw.hpp"

namespace pelvor::photo {
namespace {

using namespace testing;

// Every reader of outside bytes, fed cut-off and scrambled copies of good files: each must answer
// (a picture or a refusal), never read outside its input or crash.
TEST(DamagedFiles, CutAndScrambledInputsAreRefusedSafely) {
    ExifFields s;
    s.orientation = 6;
    s.date = "2021:07:04 18:30:05";
    s.model = std::string("Cam\0", 4);
    s.lat = Rationals{{{48, 1}, {51, 1}, {2964, 100}}};
    s.lat_ref = "N";
    const Buf exif = exif_tiff(s);
    PngOptions o = opts(PNG_COLOR_TYPE_RGBA, 16);
    o.exif = exif;
    Buf rgba16(4 * 3 * 8, 0x5a);

    Buf bmp24 = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                 0,   0,   0, 2, 0, 0, 0, 2, 0, 0, 0,  1, 0, 24, 0};
    bmp24.resize(54, 0);          // no compression, no palette
    bmp24.resize(54 + 16, 0x33);  // two rows of two pixels, each row padded to 8 bytes

    struct Input {
        const char* name;
        Buf bytes;
        Decoded (*decode)(Bytes);
        bool exif;  // carries the EXIF block above
    };
    const Input inputs[] = {
        {"jpeg", with_app1(jpeg(gradient(9, 7)), exif), decode_jpeg, true},
        {"png", png(4, 3, rgba16, o), decode_png, true},
        {"webp", webp_lossless(gradient(5, 4)), decode_webp, false},
        {"bmp", bmp24, decode_bmp, false},
        {"gif", two_frame_gif(), decode_gif, false},
        {"tiff", exif, nullptr, true},
    };
    // A picture that is answered holds exactly the samples its size calls for.
    const auto whole_picture = [](const Picture& p) {
        const std::size_t samples = std::size_t{p.width} * p.height * p.channels();
        return p.width > 0 && p.height > 0 && (p.bits == 8 ? p.px8.size() : p.px16.size()) == samples;
    };
    std::mt19937 rng(11);
    for (const auto& in : inputs) {
        // The good file itself reads: a reader that refused everything would pass the rest.
        if (in.decode) {
            const auto good = in.decode(in.bytes);
            ASSERT_TRUE(good) << in.name << ": " << good.error();
            EXPECT_TRUE(whole_picture(*good)) << in.name;
        }
        EXPECT_EQ(read_exif(in.bytes).has_value(), in.exif) << in.name;
        for (std::size_t cut = 0; cut <= in.bytes.size(); cut += 1 + cut / 16) {
            Buf b(in.bytes.begin(), in.bytes.begin() + std::ptrdiff_t(cut));
            for (int round = 0; round < 2; ++round) {
                if (in.decode) {
                    if (const auto d = in.decode(b)) {
                        EXPECT_TRUE(whole_picture(*d)) << in.name << " cut " << cut;
                    }
                }
                (void)read_exif(b);
                (void)read_tiff_metadata(b);
                if (const auto at = find_embedded_preview(b)) {
                    EXPECT_LT(*at, b.size()) << in.name << " cut " << cut;
                }
                if (b.empty()) break;
                for (int k = 0; k < 4; ++k) b[rng() % b.size()] ^= std::uint8_t(1u << (rng() % 8));
            }
        }
    }
}

}  // namespace
}  // namespace pelvor::photo
