#include "grouping/bad_shot_verdicts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "grouping/total_order.hpp"
#include "records.hpp"

using namespace pelvor;
using namespace pelvor::grouping;

namespace {

std::vector<photo::Record> scored(std::vector<double> scores) {
    std::vector<photo::Record> out;
    for (const auto s : scores) {
        out.push_back(pelvor::testing::record("/p/" + std::to_string(out.size()) + ".jpg"));
        out.back().photo.blur = s;
    }
    return out;
}

std::vector<double> range(double from, int count) {
    std::vector<double> v;
    for (int k = 0; k < count; ++k) v.push_back(from + k);
    return v;
}

}  // namespace

TEST(BadShot, Percentile) {
    EXPECT_EQ(percentile({}, 0.5), 0.0);
    EXPECT_EQ(percentile({5, 1, 3}, 0.5), 3.0);
    EXPECT_EQ(percentile({4, 1, 3, 2}, 0.5), 2.0);  // the lower middle
    EXPECT_EQ(percentile(range(1, 21), 0.05), 2.0);
    EXPECT_EQ(percentile(range(1, 20), 0.05), 1.0);

    // Against a whole sort in the same total order: NaNs of either sign, both zeros, infinities
    // and repeats, at every place.
    std::vector<double> odd{std::nan(""), -std::nan(""), 0.0, -0.0, 1.0 / 0.0, -1.0 / 0.0, 2.5, 2.5, -7.0};
    for (int k = 0; k < 40; ++k) odd.push_back((k * 7919) % 23 - 11.5);
    std::mt19937 shuffle(5);
    std::ranges::shuffle(odd, shuffle);
    auto sorted = odd;
    std::ranges::sort(sorted, {}, total_order_key);
    for (std::size_t at = 0; at < sorted.size(); ++at) {
        const double q = static_cast<double>(at) / static_cast<double>(sorted.size() - 1);
        const auto at_q = static_cast<std::size_t>(std::floor(q * static_cast<double>(sorted.size() - 1)));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(percentile(odd, q)),
                  std::bit_cast<std::uint64_t>(sorted[at_q]))
            << at;
    }
}

TEST(BadShot, FocusRuleComesFirst) {
    const BlurStats stats{50, 100, 0, 0};
    struct Case {
        double focus;
        std::optional<float> blur;
    };
    for (const auto [focus, blur] : {Case{0.0, 1.0f}, Case{0.11, 0.75f}, Case{0.22, std::nullopt},
                                     Case{0.5, std::nullopt}, Case{-3.0, 1.0f}}) {
        photo::Photo p;
        p.blur = 1;  // far below the 5th percentile, yet the focus measure decides
        p.measurements.focus = focus;
        EXPECT_EQ(judge_bad_shot(stats, p).blur, blur) << focus;
    }
}

TEST(BadShot, ScoreRuleAgainstTheList) {
    // 21 scores 1..21: the 5th percentile is 2, so only the photo scoring 1 is blurred.
    auto list = scored(range(1, 21));
    const auto stats = blur_stats(list);
    EXPECT_EQ(stats.score_low, 2.0);
    EXPECT_EQ(stats.score_median, 11.0);
    EXPECT_EQ(judge_bad_shot(stats, list[0].photo).blur, static_cast<float>(10.0 / 11.0));
    EXPECT_EQ(judge_bad_shot(stats, list[1].photo).blur, std::nullopt);  // equal to the percentile
    // With 20 the percentile is the smallest score: nobody is below it.
    auto twenty = scored(range(1, 20));
    EXPECT_EQ(judge_bad_shot(blur_stats(twenty), twenty[0].photo).blur, std::nullopt);
    // A percentile of 0 turns the rule off.
    auto zeros = scored({0, 0, 0, 5, 6});
    zeros[0].photo.blur = -1;
    EXPECT_EQ(judge_bad_shot(blur_stats(zeros), zeros[0].photo).blur, std::nullopt);

    const BlurStats s{50, 100, 20, 40};
    photo::Photo p;
    p.blur = 40;
    EXPECT_EQ(judge_bad_shot(s, p).blur, 0.6f);
    p.measurements.soft_share = 0.6f;
    EXPECT_EQ(judge_bad_shot(s, p).blur, std::nullopt);
    p.measurements.soft_share = 0.8f;
    EXPECT_EQ(judge_bad_shot(s, p).blur, 0.6f * 0.8f);
    p.measurements.soft_share = 0.7f;  // the smallest share that keeps the verdict
    EXPECT_EQ(judge_bad_shot(s, p).blur, 0.6f * 0.7f);
    // A face measure takes over from the soft share.
    p.measurements.face_sharpness = 20;  // equal to the face percentile: not blurred
    EXPECT_EQ(judge_bad_shot(s, p).blur, std::nullopt);
    p.measurements.face_sharpness = 4;  // face severity 0.9 beats the base 0.6
    EXPECT_EQ(judge_bad_shot(s, p).blur, 0.9f);
    p.measurements.face_sharpness = 19;  // face severity 0.525 loses to the base
    EXPECT_EQ(judge_bad_shot(s, p).blur, 0.6f);
    const BlurStats no_faces{50, 100, 0, 0};
    EXPECT_EQ(judge_bad_shot(no_faces, p).blur, std::nullopt);
}

TEST(BadShot, CopiesTheOtherFindings) {
    photo::Photo p;
    p.measurements.closed_eyes = 0.25f;
    p.measurements.underexposed = 0.5f;
    p.measurements.faces = 3;
    p.measurements.faces_closed = 1;
    const auto b = judge_bad_shot(BlurStats{50, 100, 0, 0}, p);
    EXPECT_EQ(b, (photo::BadShot{std::nullopt, 0.25f, 0.5f, std::nullopt, 3, 1}));
}
