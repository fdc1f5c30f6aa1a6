#include "photo/measure/focus.hpp"

#include <gtest/gtest.h>

#include "photo/measure/sharpness.hpp"
#include "photo/measure_fixtures.hpp"

namespace pelvor::photo {
namespace {

using namespace test;

Picture noisy(std::uint32_t w, std::uint32_t h) {
    return grey_picture(w, h, [](auto x, auto y) { return noise(x, y); });
}

TEST(Focus, NeedsThreeTilesWithContrast) {
    EXPECT_FALSE(measure_focus(flat_grey(300, 300, 90)));  // no tile has contrast
    EXPECT_FALSE(measure_focus(noisy(66, 67)));            // exactly one tile
    EXPECT_FALSE(measure_focus(noisy(65, 300)));           // no tile column
    EXPECT_FALSE(measure_focus(noisy(194, 66)));           // no tile row
    EXPECT_TRUE(measure_focus(noisy(194, 67)));            // three tiles in a row
    // Reduced to 1024 x 61 first: too low.
    EXPECT_FALSE(measure_focus(noisy(10000, 600)));
}

TEST(Focus, CrispPicturesScoreHigherThanSoftOnes) {
    const Picture crisp = noisy(400, 300);
    const Picture soft = box_blur3(box_blur3(box_blur3(crisp)));
    const auto a = measure_focus(crisp), b = measure_focus(soft);
    ASSERT_TRUE(a && b);
    EXPECT_LE(*a, 1.0);
    EXPECT_GT(*a, *b);
}

TEST(SoftShare, CountsCellsFarSofterThanTheSharpest) {
    struct Case {
        std::uint32_t w, h;
        bool present;
    };
    for (const Case c :
         {Case{127, 1000, true}, Case{127, 255, false}, Case{128, 128, true}, Case{63, 500, false}}) {
        EXPECT_EQ(measure_soft_share(noisy(c.w, c.h)).has_value(), c.present) << c.w << "x" << c.h;
    }
    EXPECT_EQ(measure_soft_share(flat_grey(256, 128, 40)), 1.0f);  // every cell scores 0
    // One sharp cell among three flat ones.
    const Picture one_sharp = grey_picture(
        128, 128, [](auto x, auto y) -> std::uint8_t { return x < 64 && y < 64 ? noise(x, y) : 40; });
    EXPECT_EQ(measure_soft_share(one_sharp), 0.75f);
    // Strips that do not fill a cell are ignored: the sharp strip below makes no difference.
    const Picture strip =
        grey_picture(128, 160, [](auto x, auto y) -> std::uint8_t { return y >= 128 ? noise(x, y) : 40; });
    EXPECT_EQ(measure_soft_share(strip), 1.0f);
}

}  // namespace
}  // namespace pelvor::photo
