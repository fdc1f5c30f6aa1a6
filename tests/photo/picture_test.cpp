/*
 * Checks that the turns and mirrors move pixels as a clockwise turn would, and that a turn keeps
 * layout and 16-bit depth while swapping width and height. It also checks the grey and RGB
 * conversions: Rec. 709 luma truncated to an integer, alpha dropped, grey copied into three
 * channels, and 16-bit samples narrowed by dividing by 257 with rounding.
 */
#include "photo/picture.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace pelvor::photo {
namespace {

using testing::picture8;

// A 3 x 2 grey picture whose pixel (x, y) holds 10 * y + x, so every move is visible.
Picture numbered() { return picture8(3, 2, PixelLayout::L, {0, 1, 2, 10, 11, 12}); }

TEST(Picture, TurnsAndMirrorsMovePixelsClockwise) {
    struct Case {
        const char* name;
        Picture (*op)(const Picture&);
        std::uint32_t w, h;
        std::vector<std::uint8_t> px;
    };
    // Worked for rotate90: the 3 x 2 input becomes 2 x 3, and its first row {10, 0} is the old
    // left column read bottom to top, which is what a clockwise turn puts on top.
    const Case cases[] = {
        {"rotate90", rotate90, 2, 3, {10, 0, 11, 1, 12, 2}},
        {"rotate180", rotate180, 3, 2, {12, 11, 10, 2, 1, 0}},
        {"rotate270", rotate270, 2, 3, {2, 12, 1, 11, 0, 10}},
        {"flip_horizontal", flip_horizontal, 3, 2, {2, 1, 0, 12, 11, 10}},
        {"flip_vertical", flip_vertical, 3, 2, {10, 11, 12, 0, 1, 2}},
    };
    for (const auto& c : cases) {
        // A fresh numbered picture goes into each case, so no operation sees another's output.
        const Picture out = c.op(numbered());
        EXPECT_EQ(out.width, c.w) << c.name;
        EXPECT_EQ(out.height, c.h) << c.name;
        EXPECT_EQ(out.px8, c.px) << c.name;
    }
}

TEST(Picture, TurnsKeepColourTypeAndDepth) {
    Picture p;
    p.width = 2;
    p.height = 1;
    p.layout = PixelLayout::LA;
    p.bits = 16;
    // With LA there are two samples per pixel, so this is one row of two pixels, {1, 2} and {3,
    // 4}.
    p.px16 = {1, 2, 3, 4};
    const Picture out = rotate90(p);
    EXPECT_EQ(out.layout, PixelLayout::LA);
    EXPECT_EQ(out.bits, 16);
    // Turned to 1 x 2, each pixel moves as a whole with its alpha, so the samples keep their order
    // in one column.
    EXPECT_EQ(out.px16, (std::vector<std::uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(out.width, 1u);
    EXPECT_EQ(out.height, 2u);
}

TEST(Picture, GreyIsRec709LumaTruncated) {
    // 2126 * 255 / 10000 = 54.2; 7152 * 255 / 10000 = 182.4; 722 * 255 / 10000 = 18.4.
    const Picture rgba =
        picture8(4, 1, PixelLayout::RGBA, {255, 0, 0, 7, 0, 255, 0, 7, 0, 0, 255, 7, 255, 255, 255, 0});
    const Picture g = to_grey8(rgba);
    EXPECT_EQ(g.layout, PixelLayout::L);
    EXPECT_EQ(g.px8, (std::vector<std::uint8_t>{54, 182, 18, 255}));

    const Picture la = picture8(1, 1, PixelLayout::LA, {77, 3});
    // For LA the grey value is the L sample itself; the alpha of 3 is dropped.
    EXPECT_EQ(to_grey8(la).px8, std::vector<std::uint8_t>{77});
}

TEST(Picture, RgbDropsAlphaCopiesGreyAndNarrows16Bit) {
    EXPECT_EQ(to_rgb8(picture8(1, 1, PixelLayout::RGBA, {1, 2, 3, 4})).px8,
              (std::vector<std::uint8_t>{1, 2, 3}));
    // Grey becomes three equal channels, and the alpha is dropped.
    EXPECT_EQ(to_rgb8(picture8(1, 1, PixelLayout::LA, {9, 4})).px8, (std::vector<std::uint8_t>{9, 9, 9}));

    Picture p;
    p.width = 4;
    p.height = 1;
    p.layout = PixelLayout::L;
    p.bits = 16;
    p.px16 = {0, 128, 129, 65535};  // 128 / 257 rounds down, 129 / 257 up
    const Picture rgb = to_rgb8(p);
    // The result is narrowed to 8 bits even though the input is 16-bit.
    EXPECT_EQ(rgb.bits, 8);
    EXPECT_EQ(rgb.px8, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 1, 1, 1, 255, 255, 255}));

    // 16-bit colour: luma at full depth, then narrowed: (2126 * 65535) / 10000 = 13932 -> 54.
    Picture c;
    c.width = 1;
    c.height = 1;
    c.layout = PixelLayout::RGB;
    c.bits = 16;
    c.px16 = {65535, 0, 0};
    EXPECT_EQ(to_grey8(c).px8, std::vector<std::uint8_t>{54});
}

}  // namespace
}  // namespace pelvor::photo
