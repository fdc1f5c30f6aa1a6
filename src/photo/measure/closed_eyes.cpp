/*
 * Scores how closed the eyes of detected faces look, from grey regions around the two eye
 * landmarks. measure_closed_eyes keeps faces whose eyes are at least 36 pixels apart and that look
 * frontal, cuts a box around each eye and asks eye_score for each. eye_score sets a darkness
 * threshold from the box's own spread of grey values and counts rows that hold enough dark pixels.
 * Open eyes give many such rows; a face counts as closed when both eyes score at least 0.55.
 */
#include "photo/measure/closed_eyes.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "photo/measure/measure_math.hpp"

namespace pelvor::photo {
namespace {

// The value at position k of the region's values in ascending order.
int order_statistic(const std::array<std::uint32_t, 256>& histogram, std::uint64_t k) {
    std::uint64_t running = 0;
    for (int v = 0; v < 256; ++v) {
        running += histogram[v];
        // Strictly greater, so k is a 0-based position: k = 0 gives the smallest value present.
        if (running > k) return v;
    }
    return 255;
}

}  // namespace

std::optional<float> eye_score(const GreyView& region) {
    const std::uint64_t n = std::uint64_t{region.width} * region.height;
    if (n == 0) return std::nullopt;
    std::array<std::uint32_t, 256> histogram{};
    for (std::uint32_t y = 0; y < region.height; ++y) {
        const std::uint8_t* row = region.row(y);
        for (std::uint32_t x = 0; x < region.width; ++x) ++histogram[row[x]];
    }
    // For a 20 x 10 region (n = 200) these are positions 4 and 196, trimming 2% at each end.
    const int lo = order_statistic(histogram, n / 50);
    const int hi = order_statistic(histogram, 49 * n / 50);
    const int range = hi - lo;
    // A range of 24 or less is too flat to tell pupil from lid.
    if (range <= 24) return std::nullopt;
    const int threshold = lo + saturate_cast<std::uint8_t>(0.35f * static_cast<float>(range));

    // A row counts as dark when at least 12% of its pixels are at or below the threshold.
    const float dark_row_min = 0.12f * static_cast<float>(region.width);
    std::uint32_t dark_rows = 0;
    for (std::uint32_t y = 0; y < region.height; ++y) {
        const std::uint8_t* row = region.row(y);
        std::uint32_t dark = 0;
        for (std::uint32_t x = 0; x < region.width; ++x) dark += row[x] <= threshold ? 1 : 0;
        if (static_cast<float>(dark) >= dark_row_min) ++dark_rows;
    }
    const float share = static_cast<float>(dark_rows) / static_cast<float>(region.height);
    // At most 0.8: a dark-row share of 0.26 or less gives 0.8, 0.32 gives 0.4, 0.38 or more gives
    // 0.
    return 0.8f * clamp01((0.38f - share) / 0.12f);
}

ClosedEyes measure_closed_eyes(const std::vector<FaceCandidate>& faces, const Picture& grey) {
    return measure_closed_eyes(faces, GreyRegions(grey));
}

ClosedEyes measure_closed_eyes(const std::vector<FaceCandidate>& faces, const GreyRegions& grey) {
    ClosedEyes result;
    // One buffer lent to every region call for every face.
    Picture storage;
    for (const FaceCandidate& f : faces) {
        const float* l = f.landmarks.data();
        const float d = std::hypot(l[2] - l[0], l[3] - l[1]);
        if (d < 36.0f) continue;
        const float mid_x = (l[0] + l[2]) * 0.5f, mid_y = (l[1] + l[3]) * 0.5f;
        // r is the third landmark's distance from the eye midpoint in units of eye distance;
        // frontal falls below 0.75 once r exceeds 0.75.
        const float r = std::hypot(l[4] - mid_x, l[5] - mid_y) / d;
        const float frontal = clamp01(1.0f - nan_max(0.0f, r - 0.5f));
        if (frontal < 0.75f) continue;

        // For d = 50 the box is 32 x 20, centred on the eye.
        const float hw = nan_max(0.32f * d, 6.0f), hh = nan_max(0.2f * d, 4.0f);
        const std::uint32_t bw = saturate_cast<std::uint32_t>(hw + hw);
        const std::uint32_t bh = saturate_cast<std::uint32_t>(hh + hh);
        std::array<std::optional<float>, 2> scores;
        for (int eye = 0; eye < 2; ++eye) {
            const float ex = l[2 * eye], ey = l[2 * eye + 1];
            const std::uint32_t x0 = saturate_cast<std::uint32_t>(nan_max(ex - hw, 0.0f));
            const std::uint32_t y0 = saturate_cast<std::uint32_t>(nan_max(ey - hh, 0.0f));
            const std::uint32_t cw = std::min(grey.width() > x0 ? grey.width() - x0 : 0, bw);
            const std::uint32_t ch = std::min(grey.height() > y0 ? grey.height() - y0 : 0, bh);
            // Boxes clipped by the picture's edge below 12 x 8 are not scored.
            if (cw < 12 || ch < 8) continue;
            scores[eye] = eye_score(grey.region(x0, y0, cw, ch, storage));
        }
        if (!scores[0] || !scores[1]) continue;
        // The smaller score, so both eyes must look closed.
        const float closed = nan_min(*scores[0], *scores[1]);
        if (closed >= 0.55f) {
            ++result.faces_closed;
            // Across faces, closed_eyes keeps the highest score among closed faces.
            result.closed_eyes = result.closed_eyes ? nan_max(*result.closed_eyes, closed) : closed;
        }
    }
    return result;
}

}  // namespace pelvor::photo
