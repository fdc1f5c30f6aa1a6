#include "photo/measure/colour.hpp"

#include <gtest/gtest.h>

#include "photo/measure_fixtures.hpp"

namespace pelvor::photo {
namespace {

using namespace test;

constexpr Rgb kGreen{0, 255, 0}, kBlue{0, 0, 255};

// `share` of the pixels (in row order) blue, the rest green.
Picture blue_then_green(std::uint32_t w, std::uint32_t h, double share) {
    const auto blue_pixels = static_cast<std::uint32_t>(share * w * h);
    return rgb_picture(w, h, [&](auto x, auto y) { return y * w + x < blue_pixels ? kBlue : kGreen; });
}

TEST(DominantColour, KnownAnswers) {
    struct Case {
        const char* what;
        Picture picture;
        std::optional<Colour> colour;
    };
    const Case cases[] = {
        {"pure green", solid(40, 30, kGreen), Colour{135.0f, 1.0f}},
        {"pure blue", solid(40, 30, kBlue), Colour{305.0f, 1.0f}},
        {"70% blue", blue_then_green(100, 100, 0.7), Colour{305.0f, 0.7f}},
        {"half and half", blue_then_green(100, 100, 0.5), std::nullopt},
        {"grey", solid(40, 30, {128, 128, 128}), std::nullopt},
        {"white", solid(40, 30, {255, 255, 255}), std::nullopt},
        {"nearly black", solid(40, 30, {20, 20, 20}), std::nullopt},
        {"56 samples", solid(8, 7, kGreen), std::nullopt},
        {"empty", solid(0, 0, kGreen), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = dominant_colour(c.picture);
        ASSERT_EQ(got.has_value(), c.colour.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->hue, c.colour->hue) << c.what;
            EXPECT_FLOAT_EQ(got->coverage, c.colour->coverage) << c.what;
        }
    }
}

TEST(DominantColour, LargePicturesAreSampled) {
    // Blue on even pixel indices, green on odd ones. From 20,000 pixels on every second pixel is
    // sampled (only blue is seen); below that every pixel is, and the mix has no ruling hue.
    auto alternating = [](std::uint32_t w, std::uint32_t h) {
        return rgb_picture(w, h, [&](auto x, auto y) { return (y * w + x) % 2 ? kGreen : kBlue; });
    };
    const auto sampled = dominant_colour(alternating(200, 100));
    ASSERT_TRUE(sampled);
    EXPECT_EQ(sampled->hue, 305.0f);
    EXPECT_EQ(sampled->coverage, 1.0f);
    EXPECT_FALSE(dominant_colour(alternating(19999, 1)));

    // The same samples from rows fed a few at a time: with an odd width the sampled pixels move
    // between even and odd columns from row to row.
    const Picture odd = alternating(201, 100);
    ColourSamples samples(201, 100);
    for (std::uint32_t y = 0; y < 100; y += 7)
        samples.feed(odd.px8.data() + y * 201 * 3, 201 * 3, std::min(7u, 100 - y));
    EXPECT_EQ(samples.colour(), dominant_colour(odd));
    EXPECT_EQ(samples.colour(), (Colour{305.0f, 1.0f}));
}

}  // namespace
}  // namespace pelvor::photo
