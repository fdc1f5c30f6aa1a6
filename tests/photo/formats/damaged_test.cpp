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

    Buf bmp24 = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    bmp24.resize(54 + 16, 0x33);

    struct Input {
        const char* name;
        Buf bytes;
        Decoded (*decode)(Bytes);
    };
    const Input inputs[] = {
        {"jpeg", with_app1(jpeg(gradient(9, 7)), exif), decode_jpeg},
        {"png", png(4, 3, rgba16, o), decode_png},
        {"webp", webp_lossless(gradient(5, 4)), decode_webp},
        {"bmp", bmp24, decode_bmp},
        {"gif", two_frame_gif(), decode_gif},
        {"tiff", exif, nullptr},
    };
    std::mt19937 rng(11);
    for (const auto& in : inputs) {
        for (std::size_t cut = 0; cut <= in.bytes.size(); cut += 1 + cut / 16) {
            Buf b(in.bytes.begin(), in.bytes.begin() + std::ptrdiff_t(cut));
            for (int round = 0; round < 2; ++round) {
                if (in.decode) (void)in.decode(b);
                (void)read_exif(b);
                (void)read_tiff_metadata(b);
                (void)find_embedded_preview(b);
                if (b.empty()) break;
                for (int k = 0; k < 4; ++k) b[rng() % b.size()] ^= std::uint8_t(1u << (rng() % 8));
            }
        }
        SUCCEED() << in.name;
    }
}

}  // namespace
}  // namespace pelvor::photo
