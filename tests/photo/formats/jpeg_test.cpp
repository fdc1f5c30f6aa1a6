#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <optional>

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
    EXPECT_EQ(tjCompress2(h, p.px8.data(), int(p.width), 0, int(p.height), TJPF_RGB, &out, &size, subsamp, 90, flags), 0);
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
        {"progressive, cut after its first scan", Buf(progressive.begin(), progressive.begin() + std::ptrdiff_t(marker_at(progressive, 0xDA, 2))), false},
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

}  // namespace
}  // namespace pelvor::photo
