#include "photo/measure/bad_shot_measures.hpp"

#include <gtest/gtest.h>

#include "photo/measure_fixtures.hpp"
#include "support/vector_units.hpp"

namespace pelvor::photo {
namespace {

using namespace test;
using namespace pelvor::test;

Exposure exposure_of(const Picture& rgb) {
    LumaHistogram h{};
    bad_shot_grey(rgb, h);
    return measure_exposure(h, rgb.width * rgb.height);
}

// 100 pixels: the first `counts[i]` of them (in order) take luma levels[i].
Picture luma_mix(std::initializer_list<std::pair<std::uint8_t, int>> parts) {
    std::vector<std::uint8_t> values;
    for (auto [v, n] : parts) values.insert(values.end(), n, v);
    values.resize(100, values.back());
    return rgb_picture(10, 10, [&](auto x, auto y) -> Rgb {
        const std::uint8_t v = values[10 * y + x];
        return {v, v, v};
    });
}

TEST(BadShotGrey, IntegerLumaTruncated) {
    const Picture p = rgb_picture(4, 1, [](auto x, auto) -> Rgb {
        switch (x) {
            case 0:
                return {255, 0, 0};
            case 1:
                return {0, 255, 0};
            case 2:
                return {0, 0, 255};
            default:
                return {255, 255, 255};
        }
    });
    LumaHistogram h{};
    EXPECT_EQ(bad_shot_grey(p, h).px8, (std::vector<std::uint8_t>{54, 182, 18, 255}));
    EXPECT_EQ(h[54] + h[182] + h[18] + h[255], 4u);

    // Every colour there is, in rows of an odd length so that each row ends past the vector
    // path, against the formula pixel by pixel at every level; the histogram counts what the
    // picture holds.
    constexpr std::uint32_t kWidth = 4099, kHeight = (1u << 24) / kWidth + 1;
    const Picture many = rgb_picture(kWidth, kHeight, [](auto x, auto y) -> Rgb {
        const std::uint32_t i = (y * kWidth + x) & 0xffffff;
        return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                static_cast<std::uint8_t>(i >> 16)};
    });
    std::vector<std::uint8_t> formula(std::size_t{kWidth} * kHeight);
    LumaHistogram expected{};
    for (std::size_t i = 0; i < formula.size(); ++i) {
        const std::uint8_t* c = many.px8.data() + 3 * i;
        formula[i] = static_cast<std::uint8_t>((2126u * c[0] + 7152u * c[1] + 722u * c[2]) / 10000u);
        ++expected[formula[i]];
    }
    for (const auto units : levels_here()) {
        const Picture grey = at_level(units, [&] { return bad_shot_grey(many, h); });
        EXPECT_TRUE(grey.px8 == formula) << level_name(units);
        EXPECT_EQ(h, expected) << level_name(units);
    }
}

// The counts at the exposure's levels, taken straight from the grey, are the histogram's: runs
// of every length around the vector widths, with the values either side of each level.
TEST(Exposure, LevelCountsAreTheHistogramsSums) {
    const std::uint8_t edges[] = {0, 16, 17, 59, 60, 189, 190, 243, 244, 253, 254, 255};
    std::vector<std::uint8_t> grey;
    for (std::uint32_t i = 0; i < 5000; ++i)
        grey.push_back(i % 3 == 0 ? edges[noise(i, 7) % std::size(edges)] : noise(i, 11));
    for (const auto units : levels_here()) {
        const ForcedUnits forced(units);
        for (const std::size_t n : {0, 1, 31, 32, 33, 63, 64, 65, 129, 1000, 5000}) {
            LumaCounter counter;
            counter.count(grey.data(), n);
            LumaLevels levels;
            count_levels(grey.data(), n, levels);
            EXPECT_EQ(levels, levels_of(counter.total())) << n << " at " << level_name(units);
        }
        // Counts add up over calls, as the rows of a picture come.
        LumaLevels twice;
        count_levels(grey.data(), 5000, twice);
        count_levels(grey.data(), 5000, twice);
        LumaCounter counter;
        counter.count(grey.data(), 5000);
        counter.count(grey.data(), 5000);
        EXPECT_EQ(twice, levels_of(counter.total())) << level_name(units);
    }
}

TEST(Exposure, KnownAnswers) {
    struct Case {
        const char* what;
        Picture picture;
        std::optional<float> under, over;
    };
    const Case cases[] = {
        {"black", solid(20, 20, {0, 0, 0}), 1.0f, std::nullopt},
        {"white", solid(20, 20, {255, 255, 255}), std::nullopt, 1.0f},
        {"one dark pixel", solid(1, 1, {10, 10, 10}), 1.0f, std::nullopt},
        // 70% at Y 5: (0.7 - 0.5) / 0.4.
        {"mostly dark", luma_mix({{5, 70}, {40, 30}}), (0.7f - 0.5f) / 0.4f, std::nullopt},
        // 12 pixels of mid grey is a mid share of exactly 0.12: not underexposed.
        {"dark with mid share 0.12", luma_mix({{5, 88}, {100, 12}}), std::nullopt, std::nullopt},
        // Lights push p95 - p5 past 89.
        {"dark with bright lights", luma_mix({{5, 90}, {250, 10}}), std::nullopt, std::nullopt},
        {"bright share exactly 0.25", luma_mix({{250, 25}, {30, 75}}), std::nullopt, std::nullopt},
        // 40% at 250 but a large mid share: overexposed only with 10% clipped.
        {"bright, mid-heavy, unclipped", luma_mix({{250, 40}, {120, 60}}), std::nullopt, std::nullopt},
        {"bright, mid-heavy, clipped", luma_mix({{255, 10}, {250, 30}, {120, 60}}), std::nullopt,
         (0.4f - 0.25f) / 0.35f},
    };
    for (const Case& c : cases) {
        const Exposure e = exposure_of(c.picture);
        EXPECT_EQ(e.underexposed, c.under) << c.what;
        EXPECT_EQ(e.overexposed, c.over) << c.what;
    }
}

TEST(BadShot, WithoutAModelNoFaceMeasures) {
    const Picture p = rgb_picture(300, 200, [](auto x, auto y) -> Rgb {
        return {noise(x, y), noise(x, y, 2), noise(x, y, 3)};
    });
    const Measurements m = measure_bad_shot(p, FaceModel{});
    EXPECT_TRUE(m.focus);
    EXPECT_TRUE(m.soft_share);
    EXPECT_FALSE(m.faces);
    EXPECT_FALSE(m.face_sharpness);
    EXPECT_FALSE(m.faces_closed);
    EXPECT_FALSE(m.closed_eyes);
}

}  // namespace
}  // namespace pelvor::photo
