#include "photo/measure/photo_hash.hpp"

#include <gtest/gtest.h>

#include "photo/measure_fixtures.hpp"

namespace pelvor::photo {
namespace {

using namespace test;

std::uint64_t low(u128 v) { return static_cast<std::uint64_t>(v); }
std::uint64_t bit(u128 v, int i) { return static_cast<std::uint64_t>(v >> i) & 1; }

// A 9 x 9 grey picture whose values repeat 97, 100, 103 along each row. These three greys have
// an exact luma, so the 81 values have a variance of exactly 6.0 when each occurs 27 times.
Picture three_greys(int hundreds) {
    return rgb_picture(9, 9, [&](std::uint32_t x, std::uint32_t y) -> Rgb {
        const int i = static_cast<int>(9 * y + x);
        std::uint8_t v = static_cast<std::uint8_t>(97 + 3 * (x % 3));
        if (i < hundreds) v = 100;  // fewer 97/103 pairs: a smaller variance
        return {v, v, v};
    });
}

TEST(PhotoHash, FlatPicturesHaveNoHash) {
    EXPECT_FALSE(photo_hash(solid(50, 40, {10, 200, 30})));
    EXPECT_FALSE(rotated_hashes(solid(50, 40, {10, 200, 30})));
    EXPECT_FALSE(photo_hash(solid(1, 1, {0, 0, 0})));  // enlarged to 9 x 9, still flat
}

TEST(PhotoHash, VarianceOfExactlySixGetsAHashAndA9x9IsNotResampled) {
    const auto hash = photo_hash(three_greys(0));
    ASSERT_TRUE(hash);
    // Rows rise 97 -> 100 -> 103 then fall: bits 0, 1, 3, 4, 6, 7 of every row; rows are equal,
    // so no vertical bit; greys set no colour bit.
    EXPECT_EQ(*hash, u128{0xDBDBDBDBDBDBDBDBull});
    // One 97/103 pair turned to 100: 26 pairs left, a variance just under 6.
    EXPECT_FALSE(photo_hash(three_greys(3)));
}

TEST(PhotoHash, BrightnessStepSetsBitsOnlyWhereItRises) {
    // 18 pixels wide: columns 0-3 of the 9 x 9 grid dark, column 4 mixed, 5-8 bright.
    const Picture step = rgb_picture(18, 18, [](std::uint32_t x, std::uint32_t) -> Rgb {
        const std::uint8_t v = x < 9 ? 20 : 230;
        return {v, v, v};
    });
    const auto hash = photo_hash(step);
    ASSERT_TRUE(hash);
    EXPECT_EQ(*hash, u128{0x1818181818181818ull});
    const auto turned = photo_hash(rotate180(step));
    ASSERT_TRUE(turned);
    EXPECT_EQ(low(*turned), 0u);
}

TEST(PhotoHash, ColourBitsNeedAMarginOfNine) {
    // A 4 x 4 picture is its own 4 x 4 grid. Black and white cells give the contrast.
    const Picture p = rgb_picture(4, 4, [](std::uint32_t x, std::uint32_t y) -> Rgb {
        switch (4 * y + x) {
            case 0:
                return {209, 200, 191};  // 209 > 200 + 8 and 200 > 191 + 8
            case 1:
                return {208, 200, 191};  // red misses by one, blue still counts
            case 2:
                return {255, 250, 255};  // no wrap-around: 250 + 8 < 255 is false
            default:
                return (x + y) % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
        }
    });
    const auto hash = photo_hash(p);
    ASSERT_TRUE(hash);
    EXPECT_EQ(bit(*hash, 96), 1u);
    EXPECT_EQ(bit(*hash, 97), 1u);
    EXPECT_EQ(bit(*hash, 98), 0u);
    EXPECT_EQ(bit(*hash, 99), 1u);
    EXPECT_EQ(bit(*hash, 100), 0u);
    EXPECT_EQ(bit(*hash, 101), 0u);
    EXPECT_EQ(*hash >> 102, u128{0});
}

TEST(PhotoHash, TurnedHashesTurnClockwise) {
    // Bright top, dark bottom. Turned 90 degrees clockwise the top goes to the right: dark left,
    // bright right, so brightness rises along the rows; at 270 it falls.
    const Picture p = rgb_picture(200, 120, [](std::uint32_t, std::uint32_t y) -> Rgb {
        const std::uint8_t v = y < 60 ? 230 : 20;
        return {v, v, v};
    });
    const auto turned = rotated_hashes(p);
    ASSERT_TRUE(turned);
    EXPECT_NE(low((*turned)[0]), 0u);
    EXPECT_EQ(low((*turned)[2]), 0u);
    // At 180 the bright half is at the bottom, so a lower row of a pair can be the brighter one.
    EXPECT_NE(static_cast<std::uint32_t>((*turned)[1] >> 64), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>((*turned)[0] >> 64), 0u);
}

}  // namespace
}  // namespace pelvor::photo
