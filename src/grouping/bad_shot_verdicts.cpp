/*
 * Scores each photo's blur and passes its other measurements through into a bad-shot verdict. Blur
 * is judged against the whole set: blur_stats takes the 5th percentile and the median of the blur
 * scores and of face sharpness across all records. judge_bad_shots computes these once, then
 * judges the records in parallel, each writing only its own slot.
 */
#include "grouping/bad_shot_verdicts.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "grouping/total_order.hpp"

namespace pelvor::grouping {
namespace {

constexpr double kLowFraction = 0.05;
constexpr double kMedianFraction = 0.5;
constexpr double kFocusLimit = 0.22;
constexpr float kFocusScale = 0.5f;
constexpr float kFocusOffset = 0.5f;
constexpr float kMinSoftShare = 0.7f;

// (median - value) / median clamped to [0, 1], then narrowed to 32 bits.
float relative_shortfall(double median, double value) {
    return static_cast<float>(std::clamp((median - value) / median, 0.0, 1.0));
}

std::optional<float> blur_verdict(const BlurStats& s, const photo::Photo& p) {
    const auto& m = p.measurements;
    if (m.focus) {
        // A focus measure, when present, decides alone. At or above 0.22, or NaN, the photo is not
        // blurred. Example: focus 0.11 gives a shortfall of 0.5 and a verdict of 0.75; focus 0
        // gives 1.0.
        if (!(*m.focus < kFocusLimit)) return std::nullopt;
        const auto shortfall = static_cast<float>(1.0 - *m.focus / kFocusLimit);
        return std::min(1.0f, kFocusOffset + kFocusScale * shortfall);
    }
    // Without focus, only a blur score below the set's 5th percentile counts, and only when that
    // percentile is positive. The negated comparisons also turn away NaN.
    if (!p.blur || !(s.score_low > 0) || !(*p.blur < s.score_low)) return std::nullopt;
    const float base = relative_shortfall(s.score_median, *p.blur);
    if (m.face_sharpness) {
        if (!(s.face_low > 0) || !(*m.face_sharpness < s.face_low)) return std::nullopt;
        // Face sharpness, when present, must also be low, and the verdict is the larger of the two
        // shortfalls.
        return std::min(1.0f, std::max(base, relative_shortfall(s.face_median, *m.face_sharpness)));
    }
    if (m.soft_share) {
        if (!(*m.soft_share >= kMinSoftShare)) return std::nullopt;
        // Example: a base of 0.4 and a soft share of 0.8 give 0.32; a share below 0.7 clears the
        // photo.
        return std::clamp(base * *m.soft_share, 0.0f, 1.0f);
    }
    return base;
}

}  // namespace

double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    // Example: with 11 values, q 0.05 gives floor(0.5) = 0, the smallest, and q 0.5 gives index 5,
    // the middle one.
    const auto at = static_cast<std::size_t>(std::floor(q * static_cast<double>(values.size() - 1)));
    const auto nth = values.begin() + static_cast<std::ptrdiff_t>(std::min(at, values.size() - 1));
    // The element a sort would put there, without sorting the rest (a library's scores are many);
    // the order is total, so it never trips over a NaN.
    std::ranges::nth_element(values, nth, {}, total_order_key);
    return *nth;
}

BlurStats blur_stats(std::span<const photo::Record> records) {
    std::vector<double> scores, faces;
    for (const auto& r : records) {
        if (r.photo.blur) scores.push_back(*r.photo.blur);
        if (r.photo.measurements.face_sharpness) faces.push_back(*r.photo.measurements.face_sharpness);
    }
    // The low percentiles take copies and the medians take the moved vectors; braced initializers
    // run left to right, so each copy is made before its move.
    return {percentile(scores, kLowFraction), percentile(std::move(scores), kMedianFraction),
            percentile(faces, kLowFraction), percentile(std::move(faces), kMedianFraction)};
}

photo::BadShot judge_bad_shot(const BlurStats& stats, const photo::Photo& photo) {
    const auto& m = photo.measurements;
    return {
        blur_verdict(stats, photo), m.closed_eyes, m.underexposed, m.overexposed, m.faces, m.faces_closed};
}

std::vector<photo::BadShot> judge_bad_shots(std::span<const photo::Record> records) {
    const auto stats = blur_stats(records);
    std::vector<photo::BadShot> verdicts(records.size());
    // Chunks of 256 records; each index is written by exactly one task, so the verdicts need no
    // lock.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, records.size(), 256), [&](const auto& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i)
            verdicts[i] = judge_bad_shot(stats, records[i].photo);
    });
    return verdicts;
}

}  // namespace pelvor::grouping
