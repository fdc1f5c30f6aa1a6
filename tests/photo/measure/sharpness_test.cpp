#include "photo/measure/sharpness.hpp"

#include <gtest/gtest.h>

#include "photo/measure_fixtures.hpp"
#include "support/vector_units.hpp"

namespace pelvor::photo {
namespace {

using namespace test;
using namespace pelvor::test;

TEST(BoxBlur, MeansOfTheNeighboursInsideThePicture) {
    const Picture dot = grey_picture(3, 3, [](auto x, auto y) { return x == 1 && y == 1 ? 90 : 0; });
    EXPECT_EQ(box_blur3(dot).px8, (std::vector<std::uint8_t>{22, 15, 22, 15, 10, 15, 22, 15, 22}));

    struct Case {
        std::uint32_t w, h;
        std::vector<std::uint8_t> in, out;
    };
    const Case cases[] = {
        {1, 1, {7}, {7}},
        {2, 1, {10, 21}, {15, 15}},
        {1, 3, {0, 9, 30}, {4, 13, 19}},
        {4, 2, {0, 0, 0, 80, 0, 0, 0, 80}, {0, 0, 26, 40, 0, 0, 26, 40}},
    };
    for (const Case& c : cases) {
        Picture p = flat_grey(c.w, c.h, 0);
        p.px8 = c.in;
        EXPECT_EQ(box_blur3(p).px8, c.out) << c.w << "x" << c.h;
    }
}

// The blur and the tile sums have a kernel per level of vector units: each gives the plain loops'
// bytes and sums, on sizes around the vector widths, in windows of a larger picture.
TEST(BoxBlur, EveryLevelGivesThePlainLoopsBytesAndSums) {
    const Picture big = grey_picture(301, 203, [](auto x, auto y) { return noise(x, y, 5); });
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1},   {2, 5},   {3, 3},   {31, 17},
                                                             {33, 64}, {64, 64}, {65, 66}, {299, 200}};
    struct Outcome {
        std::vector<std::uint8_t> blurred;
        double tiles, inner_tiles, score;
        bool operator==(const Outcome&) const = default;
    };
    const auto measure = [&](std::uint32_t w, std::uint32_t h) {
        const GreyView v = grey_view(big).sub(1, 2, w, h);
        const Picture b = box_blur3(v);
        return Outcome{b.px8, tile_laplacian_sharpness(grey_view(b), {0, 0, w, h}),
                       tile_laplacian_sharpness(v, {w / 3, h / 4, w, h}), sharpness_score(v)};
    };
    for (const auto& [w, h] : sizes) {
        const Outcome plain = at_level(VectorUnits::Plain, [&] { return measure(w, h); });
        for (const auto units : levels_here())
            EXPECT_TRUE(at_level(units, [&] { return measure(w, h); }) == plain)
                << w << "x" << h << " at " << level_name(units);
    }
}

TEST(TileSharpness, TileValueIsLaplacianVarianceOverClampedContrast) {
    // Checkerboards: every inner Laplacian is +-4 x amplitude, half of each sign.
    // Amplitude 1: intensity variance 0.25 -> divided by 1. Amplitude 255: 16256 -> by 200.
    EXPECT_DOUBLE_EQ(tile_laplacian_sharpness(grey_view(checker(64, 64, 100, 101)), {0, 0, 64, 64}), 16.0);
    EXPECT_DOUBLE_EQ(tile_laplacian_sharpness(grey_view(checker(64, 64, 0, 255)), {0, 0, 64, 64}),
                     1040400.0 / 200.0);
    // Flat and 3 x 3 tiles keep nothing.
    EXPECT_EQ(tile_laplacian_sharpness(grey_view(flat_grey(64, 64, 9)), {0, 0, 64, 64}), 0.0);
    EXPECT_EQ(tile_laplacian_sharpness(grey_view(checker(3, 3, 0, 255)), {0, 0, 3, 3}), 0.0);
}

TEST(TileSharpness, EdgeStripsOfOneOrTwoPixelsBelongToNoTile) {
    // Only columns from 128 on carry detail: 130 wide leaves them as a 2-pixel strip, 131 makes
    // a third, 3-pixel-wide tile column.
    const Picture p =
        grey_picture(131, 64, [](auto x, auto y) -> std::uint8_t { return x >= 128 && y % 2 ? 255 : 0; });
    EXPECT_EQ(tile_laplacian_sharpness(grey_view(p), {0, 0, 130, 64}), 0.0);
    EXPECT_GT(tile_laplacian_sharpness(grey_view(p), {0, 0, 131, 64}), 0.0);
}

TEST(TileSharpness, ReadsTheThirdBestTileOrTheLowestOfFewer) {
    // Four 64 x 64 checker tiles side by side; their amplitudes give the values 16, 288, 64, 128.
    const std::uint8_t amp[] = {1, 60, 2, 40};
    const Picture p = grey_picture(
        256, 64, [&](auto x, auto y) -> std::uint8_t { return (x + y) % 2 ? 100 + amp[x / 64] : 100; });
    const GreyView v = grey_view(p);
    double tile[4];
    for (std::uint32_t i = 0; i < 4; ++i) tile[i] = tile_laplacian_sharpness(v, {64 * i, 0, 64 * i + 64, 64});
    EXPECT_EQ(tile[2], 64.0);
    EXPECT_EQ(tile_laplacian_sharpness(v, {0, 0, 256, 64}), tile[2]);
    EXPECT_EQ(tile_laplacian_sharpness(v, {0, 0, 128, 64}), tile[0]);  // two tiles: the lower
}

TEST(Sharpness, GeometryOfTheReductionAndCentreCrop) {
    EXPECT_EQ(centre_region(100, 100), (Region{18, 18, 82, 82}));
    EXPECT_EQ(centre_region(1024, 512), (Region{230, 115, 793, 396}));
    EXPECT_EQ(centre_region(64, 64), (Region{0, 0, 64, 64}));
    const Picture reduced = reduce_to_1024_wide(flat_grey(2000, 1000, 5));
    EXPECT_EQ(reduced.width, 1024u);
    EXPECT_EQ(reduced.height, 512u);
    EXPECT_EQ(reduce_to_1024_wide(flat_grey(4000, 1, 5)).height, 1u);
}

TEST(Sharpness, NothingToMeasureScoresZero) {
    EXPECT_EQ(sharpness_score(checker(2, 50, 0, 255)), 0.0);
    EXPECT_EQ(sharpness_score(checker(50, 2, 0, 255)), 0.0);
    EXPECT_EQ(sharpness_score(checker(1025, 1, 0, 255)), 0.0);
    EXPECT_EQ(sharpness_score(checker(3, 3, 0, 255)), 0.0);
    EXPECT_EQ(sharpness_score(flat_grey(300, 200, 128)), 0.0);
}

TEST(Sharpness, SoftCentreHoldsTheScoreDown) {
    // Sharp noise everywhere but faint, coarse blotches over the middle.
    const Picture p = grey_picture(400, 400, [](auto x, auto y) -> std::uint8_t {
        const bool centre = x >= 80 && x < 320 && y >= 80 && y < 320;
        return centre ? static_cast<std::uint8_t>(100 + noise(x / 4, y / 4) % 8) : noise(x, y);
    });
    const Picture b = box_blur3(p);
    const double whole = tile_laplacian_sharpness(grey_view(b), {0, 0, 400, 400});
    const double centre = tile_laplacian_sharpness(grey_view(b), centre_region(400, 400));
    ASSERT_GT(centre, 0.0);
    ASSERT_LT(1.4 * centre, whole);
    EXPECT_EQ(sharpness_score(p), 1.4 * centre);
    // Sharper pictures score higher.
    const Picture sharp = grey_picture(400, 400, [](auto x, auto y) { return noise(x, y); });
    EXPECT_GT(sharpness_score(sharp), sharpness_score(box_blur3(box_blur3(sharp))));
}

TEST(Sharpness, CellScoreMatchesTheGeneralScore) {
    // Windows of a larger picture (so rows are strided), from flat to a full-swing checkerboard.
    const Picture mixed = grey_picture(256, 128, [](auto x, auto y) -> std::uint8_t {
        switch (x / 64 + 4 * (y / 64)) {
            case 0:
                return noise(x, y);
            case 1:
                return (x + y) % 2 ? 255 : 0;
            case 2:
                return 77;
            case 3:
                return static_cast<std::uint8_t>(x * 3 + y);
            case 4:
                return static_cast<std::uint8_t>(100 + noise(x / 5, y / 7) % 9);
            case 5:
                return (x + y) % 2 ? 101 : 100;
            case 6:
                return x % 64 == 0 || y % 64 == 63 ? 255 : 0;
            default:
                return noise(x, y, 9) / 4;
        }
    });
    const GreyView v = grey_view(mixed);
    // The cell kernel of each level the processor has, against the general score's plain loops.
    for (std::uint32_t y = 0; y + 64 <= 128; y += 64)
        for (std::uint32_t x = 0; x + 64 <= 256; x += 64) {
            const GreyView cell = v.sub(x, y, 64, 64);
            const double plain =
                at_level(VectorUnits::Plain, [&] { return sharpness_score(copy_grey(cell)); });
            for (const auto units : levels_here())
                EXPECT_EQ(at_level(units, [&] { return cell_sharpness_score(cell); }), plain)
                    << level_name(units) << ": " << x << "," << y;
        }
}

}  // namespace
}  // namespace pelvor::photo
