/*
 * Checks resize_triangle and the Reductions pass, which makes several sizes from one feed, against
 * a plain float version of the same triangle filter. Every vector-unit level the processor has is
 * tried, for all four layouts at 8 and 16 bits. axis computes, for each output index, a source
 * span and normalised weights. reference applies them rows first into a float picture of the
 * source width and new height, then columns, clamping and rounding each sample. Since equality is
 * exact, the reference's order of float steps is part of what is tested.
 */
#include "photo/resize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "photo/reductions.hpp"
#include "support/vector_units.hpp"

namespace pelvor::photo {
namespace {

using namespace pelvor::test;

// The filter written out the plain way: a whole float picture of the source width and the new
// height from the rows, then the columns; the optimised resize must match it bit for bit.
struct Axis {
    std::vector<std::int64_t> lo, hi;
    std::vector<std::vector<float>> w;
};

Axis axis(std::uint32_t n, std::uint32_t m) {
    Axis a;
    // For n source samples and m outputs, ratio is source samples per output. scale, the filter
    // radius, is at least 1, so an enlargement still spans one source sample either side while a
    // reduction widens to ratio.
    const float ratio = float(n) / float(m);
    const float scale = std::max(1.0f, ratio);
    for (std::uint32_t i = 0; i < m; ++i) {
        // c is the output sample's centre in source coordinates, where source sample j covers j to
        // j + 1.
        const float c = (float(i) + 0.5f) * ratio;
        // Taps run from floor(c - scale) to ceil(c + scale), kept inside [0, n). hi is at least lo
        // + 1, so every output reads at least one source sample.
        const std::int64_t lo = std::max<std::int64_t>(0, std::int64_t(std::floor(c - scale)));
        const std::int64_t hi =
            std::max(lo + 1, std::min<std::int64_t>(n, std::int64_t(std::ceil(c + scale))));
        std::vector<float> w;
        float sum = 0.0f;
        for (std::int64_t j = lo; j < hi; ++j) {
            // Source sample j has its centre at j + 0.5, hence the distance from c - 0.5. Worked
            // for 2 -> 1: ratio 2, scale 2, c = 1, both samples are 0.5 away and weigh 1 - 0.5 / 2
            // = 0.75.
            const float v = std::max(0.0f, 1.0f - std::fabs(float(j) - (c - 0.5f)) / scale);
            w.push_back(v);
            sum += v;
        }
        // Normalising makes the weights sum to 1, so a flat picture keeps its value.
        for (auto& v : w) v /= sum;
        a.lo.push_back(lo);
        a.hi.push_back(hi);
        a.w.push_back(w);
    }
    return a;
}

template <typename T>
std::vector<T> reference(const std::vector<T>& src, std::uint32_t sw, std::uint32_t sh, unsigned ch,
                         std::uint32_t dw, std::uint32_t dh) {
    const Axis ay = axis(sh, dh), ax = axis(sw, dw);
    // mid holds unrounded float sums, sw wide and dh tall; rounding happens only once, after the
    // column pass.
    std::vector<float> mid(std::size_t{sw} * dh * ch);
    for (std::uint32_t y = 0; y < dh; ++y)
        for (std::uint32_t x = 0; x < sw; ++x)
            for (unsigned c = 0; c < ch; ++c) {
                float t = 0.0f;
                for (std::int64_t j = ay.lo[y]; j < ay.hi[y]; ++j)
                    t += float(src[(j * sw + x) * ch + c]) * ay.w[y][j - ay.lo[y]];
                mid[(std::size_t{y} * sw + x) * ch + c] = t;
            }
    // ~T{0} is the all-ones value of T: 255 for 8-bit samples and 65535 for 16-bit.
    const float max = float(T(~T{0}));
    std::vector<T> out(std::size_t{dw} * dh * ch);
    for (std::uint32_t y = 0; y < dh; ++y)
        for (std::uint32_t x = 0; x < dw; ++x)
            for (unsigned c = 0; c < ch; ++c) {
                float t = 0.0f;
                for (std::int64_t j = ax.lo[x]; j < ax.hi[x]; ++j)
                    t += mid[(std::size_t{y} * sw + j) * ch + c] * ax.w[x][j - ax.lo[x]];
                // std::round rounds halves away from zero, so 127.5 becomes 128.
                out[(std::size_t{y} * dw + x) * ch + c] = T(std::round(std::clamp(t, 0.0f, max)));
            }
    return out;
}

Picture random_picture(std::uint32_t w, std::uint32_t h, PixelLayout layout, std::uint8_t bits,
                       std::mt19937& rng) {
    Picture p;
    p.width = w;
    p.height = h;
    p.layout = layout;
    p.bits = bits;
    // channels() follows the layout, and the samples are drawn uniformly over the whole range of
    // the bit depth.
    const std::size_t n = std::size_t{w} * h * p.channels();
    if (bits == 16) {
        std::uniform_int_distribution<int> d(0, 65535);
        for (std::size_t i = 0; i < n; ++i) p.px16.push_back(std::uint16_t(d(rng)));
    } else {
        std::uniform_int_distribution<int> d(0, 255);
        for (std::size_t i = 0; i < n; ++i) p.px8.push_back(std::uint8_t(d(rng)));
    }
    return p;
}

// At every level of vector units the processor has: each has kernels of its own.
TEST(Resize, MatchesTheFilterBitForBit) {
    std::mt19937 rng(7);
    struct Case {
        std::uint32_t sw, sh, dw, dh;
    };
    // Down, up, mixed, one axis unchanged, to a single sample, odd ratios.
    const Case sizes[] = {{97, 61, 9, 9}, {40, 30, 128, 96}, {64, 17, 13, 50},       {33, 33, 33, 7},
                          {50, 1, 1, 1},  {1, 1, 5, 3},      {301, 200, 320 / 3, 71}};
    const PixelLayout layouts[] = {PixelLayout::L, PixelLayout::LA, PixelLayout::RGB, PixelLayout::RGBA};
    for (const auto units : levels_here()) {
        // ForcedUnits holds the level for the rest of this iteration. rng is never reseeded, so
        // each level and case gets fresh pixels.
        const ForcedUnits forced(units);
        for (const auto& s : sizes) {
            for (const auto layout : layouts) {
                for (const std::uint8_t bits : {std::uint8_t{8}, std::uint8_t{16}}) {
                    const Picture p = random_picture(s.sw, s.sh, layout, bits, rng);
                    const Picture r = resize_triangle(p, s.dw, s.dh);
                    ASSERT_EQ(r.width, s.dw);
                    ASSERT_EQ(r.height, s.dh);
                    ASSERT_EQ(r.layout, layout);
                    ASSERT_EQ(r.bits, bits);
                    const auto what = ::testing::Message()
                                      << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " channels "
                                      << p.channels() << " bits " << int(bits) << " at " << level_name(units);
                    if (bits == 16) {
                        EXPECT_EQ(r.px16, reference(p.px16, s.sw, s.sh, p.channels(), s.dw, s.dh)) << what;
                    } else {
                        EXPECT_EQ(r.px8, reference(p.px8, s.sw, s.sh, p.channels(), s.dw, s.dh)) << what;
                    }
                }
            }
        }
    }
}

TEST(Resize, SeveralReductionsInOnePassMatchEachAlone) {
    // Targets whose taps overlap very differently: many source rows per output row, about one,
    // and enlargements where one source row feeds many output rows.
    std::mt19937 rng(11);
    struct Target {
        std::uint32_t w, h;
    };
    const Target targets[] = {{9, 9}, {4, 4}, {128, 128}, {320, 213}, {61, 1}, {1, 40}, {400, 260}};
    for (const auto units : levels_here()) {
        const ForcedUnits forced(units);
        for (const auto layout : {PixelLayout::L, PixelLayout::RGB}) {
            for (const std::uint8_t bits : {std::uint8_t{8}, std::uint8_t{16}}) {
                const Picture p = random_picture(301, 199, layout, bits, rng);
                // All targets are added before the single feed_all; each result is then taken by
                // the index add returned.
                Reductions pass(p.width, p.height, p.layout, p.bits);
                std::vector<std::size_t> index;
                for (const auto& t : targets) index.push_back(pass.add(t.w, t.h));
                pass.feed_all(p);
                for (std::size_t i = 0; i < std::size(targets); ++i) {
                    const Picture r = pass.take(index[i]);
                    const auto [w, h] = targets[i];
                    const auto what = ::testing::Message()
                                      << w << "x" << h << " channels " << p.channels() << " bits "
                                      << int(bits) << " at " << level_name(units);
                    if (bits == 16) {
                        // Each target must equal its own separate reference resize, however its
                        // taps overlap the others'.
                        EXPECT_EQ(r.px16, reference(p.px16, p.width, p.height, p.channels(), w, h)) << what;
                    } else {
                        EXPECT_EQ(r.px8, reference(p.px8, p.width, p.height, p.channels(), w, h)) << what;
                    }
                }
            }
        }
    }
}

TEST(Resize, KnownValues) {
    Picture p;
    p.width = 2;
    p.height = 1;
    p.layout = PixelLayout::L;
    // Worked through axis for 2 -> 4: ratio 0.5 and scale 1. Output 1 has c = 0.75, so sample 0
    // weighs 1 - 0.25 = 0.75 and sample 1 weighs 0.25, giving 63.75, which rounds to 64. Output 0
    // has c = 0.25, so sample 1 weighs 0 and the result is 0.
    p.px8 = {0, 255};
    // Both samples weigh 0.75 before normalising: 127.5 rounds half away from zero.
    EXPECT_EQ(resize_triangle(p, 1, 1).px8, std::vector<std::uint8_t>{128});
    // Enlarging keeps the ends and interpolates between sample centres.
    EXPECT_EQ(resize_triangle(p, 4, 1).px8, (std::vector<std::uint8_t>{0, 64, 191, 255}));
}

TEST(Resize, OwnSizeCopiesUnchanged) {
    std::mt19937 rng(3);
    const Picture p = random_picture(5, 4, PixelLayout::RGB, 8, rng);
    // At its own size ratio and scale are both 1 and c - 0.5 = i, so sample i weighs 1 and its
    // neighbours 0, and every value is copied unchanged.
    const Picture r = resize_triangle(p, 5, 4);
    EXPECT_EQ(r.px8, p.px8);
}

}  // namespace
}  // namespace pelvor::photo
