#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "photo/fixtures.hpp"
#include "photo/formats/decoders.hpp"

namespace pelvor::photo {
namespace {

using namespace testing;

// A picture with detail everywhere, so its scan data is long enough to cut and corrupt.
Picture textured(std::uint32_t w, std::uint32_t h) {
    Buf px;
    std::uint32_t seed = 9;
    for (std::uint32_t i = 0; i < w * h * 3; ++i) {
        seed = seed * 1664525u + 1013904223u;
        px.push_back(static_cast<std::uint8_t>((i / 3 % w) * 3 + (seed >> 28)));
    }
    return picture8(w, h, PixelLayout::RGB, px);
}

Buf encode(const Picture& p, int subsamp, int flags = 0) {
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(h, p.px8.data(), int(p.width), 0, int(p.height), TJPF_RGB, &out, &size, subsamp, 90,
                          flags),
              0);
    Buf b(out, out + size);
    tjFree(out);
    tjDestroy(h);
    return b;
}

// Where the n-th marker with this code stands (its 0xFF).
std::size_t marker_at(const Buf& b, std::uint8_t code, int n = 1) {
    for (std::size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == code && --n == 0) return i;
    ADD_FAILURE() << "no marker " << int(code);
    return 0;
}

Buf inserted(Buf b, std::size_t at, const Buf& bytes) {
    b.insert(b.begin() + std::ptrdiff_t(at), bytes.begin(), bytes.end());
    return b;
}

// A picture whose data ended early or is corrupt would be measured partly from the decoder's grey
// fill: it is refused. Stray bytes before a marker leave the picture whole, and it is kept.
TEST(JpegDecode, DamagedDataGivesNoPicture) {
    const Picture original = textured(96, 64);
    const Buf whole = encode(original, TJSAMP_420);
    const Buf progressive = encode(original, TJSAMP_420, TJFLAG_PROGRESSIVE);
    const std::size_t scan = marker_at(whole, 0xDA);
    const std::size_t data = scan + 2 + ((whole[scan + 2] << 8) | whole[scan + 3]);
    std::size_t middle = data + (whole.size() - data) / 2;
    while (whole[middle - 1] == 0xFF) ++middle;  // not inside a stuffed 0xFF 0x00

    const auto clean = decode_jpeg(whole);
    ASSERT_TRUE(clean) << clean.error();
    struct Case {
        const char* name;
        Buf bytes;
        bool whole_picture;
    };
    const Case cases[] = {
        {"cut in the scan data", Buf(whole.begin(), whole.begin() + std::ptrdiff_t(middle)), false},
        {"progressive, cut after its first scan",
         Buf(progressive.begin(), progressive.begin() + std::ptrdiff_t(marker_at(progressive, 0xDA, 2))),
         false},
        {"a marker in the middle of the scan data", inserted(whole, middle, {0xFF, 0xD4}), false},
        {"stray bytes before a table", inserted(whole, marker_at(whole, 0xDB), {0x00, 0x12, 0x34}), true},
        {"fill bytes before a table", inserted(whole, marker_at(whole, 0xDB), {0xFF, 0xFF}), true},
    };
    for (const Case& c : cases) {
        const auto picture = decode_jpeg(c.bytes);
        ASSERT_EQ(picture.has_value(), c.whole_picture) << c.name;
        if (picture) {
            EXPECT_EQ(picture->px8, clean->px8) << c.name;
        }
    }
    EXPECT_TRUE(decode_jpeg(progressive));

    // A decoding asked to stop gives no picture.
    std::atomic<bool> stop{true};
    EXPECT_FALSE(decode_jpeg(whole, &stop));
}

// Interrupted copies and some phone apps leave the end marker out: a file whose data ends after
// its last row decodes to the same picture as the whole file. One that loses coded data, or a
// progressive file that loses a scan, stays refused.
TEST(JpegDecode, DataEndingAfterTheLastRowIsWhole) {
    const Picture original = textured(96, 64);
    for (const int flags : {0, TJFLAG_PROGRESSIVE}) {
        const Buf whole = encode(original, TJSAMP_420, flags);
        const auto clean = decode_jpeg(whole);
        ASSERT_TRUE(clean) << clean.error();
        const auto cut = [&](std::size_t n) { return Buf(whole.begin(), whole.end() - std::ptrdiff_t(n)); };
        for (const std::size_t n : {1, 2}) {
            const auto picture = decode_jpeg(cut(n));
            ASSERT_TRUE(picture) << "cut " << n << ", flags " << flags << ": " << picture.error();
            EXPECT_EQ(picture->px8, clean->px8) << "cut " << n << ", flags " << flags;
        }
        EXPECT_FALSE(decode_jpeg(cut(100))) << "flags " << flags;
        if (flags) {
            const std::size_t last_scans = marker_at(whole, 0xDA, 5);
            EXPECT_FALSE(decode_jpeg(Buf(whole.begin(), whole.begin() + std::ptrdiff_t(last_scans))));
        }
    }
}

// A picture as libjpeg's own djpeg writes it: a binary PGM or PPM.
std::optional<Picture> read_pnm(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    std::uint32_t w = 0, h = 0, max = 0;
    if (!(in >> magic >> w >> h >> max) || max != 255 || (magic != "P5" && magic != "P6"))
        return std::nullopt;
    in.get();
    Buf px{std::istreambuf_iterator<char>(in), {}};
    const bool grey = magic == "P5";
    if (px.size() != std::size_t{w} * h * (grey ? 1 : 3)) return std::nullopt;
    return picture8(w, h, grey ? PixelLayout::L : PixelLayout::RGB, std::move(px));
}

bool tools_present() {
    return std::system("command -v cjpeg >/dev/null && command -v djpeg >/dev/null") == 0;
}

// JPEGs of every layout of sampling factors, also those TurboJPEG's convenience interface cannot
// name (luma sampled below its chroma, factors that differ across and down, one chroma plane
// subsampled), grey, CMYK and progressive: each decodes to exactly the picture libjpeg's own
// decoder makes of the same file.
TEST(JpegDecode, EveryLayoutDecodesAsLibjpegDoes) {
    if (!tools_present()) GTEST_SKIP() << "cjpeg and djpeg (libjpeg-turbo-progs) are not installed";
    const auto dir = temp_folder("jpeg-layouts");
    const std::uint32_t w = 37, h = 29;  // not a whole number of blocks either way
    {
        std::ofstream ppm(dir / "in.ppm", std::ios::binary), pgm(dir / "in.pgm", std::ios::binary);
        ppm << "P6\n" << w << " " << h << "\n255\n";
        pgm << "P5\n" << w << " " << h << "\n255\n";
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                for (std::uint32_t c = 0; c < 3; ++c)
                    ppm.put(static_cast<char>((x * 7 + y * 3 + c * 60) & 255));
                pgm.put(static_cast<char>((x * 7 + y * 3) & 255));
            }
    }
    struct Case {
        std::string name;
        std::string cjpeg;  // arguments, or empty for a file made here
    };
    const Case cases[] = {
        {"luma below chroma", "-sample 1x1,2x2,2x2 in.ppm"},
        {"factors across and down", "-sample 2x2,2x1,1x2 in.ppm"},
        {"one chroma plane subsampled", "-sample 2x2,2x2,1x1 in.ppm"},
        {"4:2:0", "-sample 2x2,1x1,1x1 in.ppm"},
        {"4:2:2", "-sample 2x1,1x1,1x1 in.ppm"},
        {"4:4:0", "-sample 1x2,1x1,1x1 in.ppm"},
        {"4:1:1", "-sample 4x1,1x1,1x1 in.ppm"},
        {"grey", "-grayscale in.pgm"},
        {"progressive", "-progressive -sample 2x2,1x1,1x1 in.ppm"},
        {"CMYK", ""},
    };
    for (const Case& c : cases) {
        const auto file = dir / "t.jpg";
        if (c.cjpeg.empty()) {  // cjpeg reads no CMYK: TurboJPEG writes it (as YCCK)
            Buf px;
            for (std::uint32_t i = 0; i < w * h * 4; ++i)
                px.push_back(static_cast<std::uint8_t>((i * 11) & 255));
            tjhandle t = tjInitCompress();
            unsigned char* out = nullptr;
            unsigned long size = 0;
            ASSERT_EQ(tjCompress2(t, px.data(), int(w), 0, int(h), TJPF_CMYK, &out, &size, TJSAMP_444, 90, 0),
                      0);
            write_file(file, Buf(out, out + size));
            tjFree(out);
            tjDestroy(t);
        } else {
            const std::string cmd = "cd '" + dir.string() + "' && cjpeg " + c.cjpeg + " > t.jpg";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << c.name;
        }
        ASSERT_EQ(
            std::system(("djpeg -pnm '" + file.string() + "' > '" + (dir / "t.pnm").string() + "'").c_str()),
            0)
            << c.name;
        const auto expected = read_pnm(dir / "t.pnm");
        ASSERT_TRUE(expected) << c.name;
        const auto decoded = decode_jpeg(read_file(file));
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
        EXPECT_EQ(decoded->width, w) << c.name;
        EXPECT_EQ(decoded->height, h) << c.name;
        EXPECT_EQ(decoded->layout, expected->layout) << c.name;
        EXPECT_EQ(decoded->px8, expected->px8) << c.name;
        EXPECT_EQ(jpeg_dimensions(read_file(file)), (std::pair{w, h})) << c.name;
    }
}

}  // namespace
}  // namespace pelvor::photo
