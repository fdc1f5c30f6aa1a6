/*
 * Computes two sharpness measures of a grey picture. measure_focus reduces the picture to 1024
 * wide when it is wider and blurs it three times with box_blur3. It compares the directional step
 * energy of 64 x 64 tiles in the first blur with that in the third. measure_soft_share scores each
 * whole 64 x 64 cell and gives the share of cells far below the sharpest, either at once or strip
 * by strip through add_cell_scores and soft_share_of_cells.
 */
#include "photo/measure/focus.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "photo/measure/grey_view.hpp"
#include "photo/measure/measure_math.hpp"
#include "photo/measure/sharpness.hpp"

namespace pelvor::photo {
namespace {

struct Direction {
    int dx, dy;
};
// The (1, -1) step reads the row above the tile, so tiles start at row 1.
constexpr std::array<Direction, 4> kDirections{{{1, 0}, {0, 1}, {1, 1}, {1, -1}}};

// Sum over the 64 x 64 tile at (x0, y0) of the squared step towards (dx, dy). Exact: at most
// 4096 * 255^2, well inside 64 bits and 2^53.
std::int64_t directional_energy(const Picture& p, std::uint32_t x0, std::uint32_t y0, Direction d) {
    const std::size_t w = p.width;
    std::int64_t total = 0;
    for (std::uint32_t y = y0; y < y0 + 64; ++y) {
        const std::uint8_t* a = p.px8.data() + y * w + x0;
        const std::uint8_t* b = p.px8.data() + (y + d.dy) * w + x0 + d.dx;
        std::int32_t row = 0;
        for (int x = 0; x < 64; ++x) {
            const std::int32_t diff = b[x] - a[x];
            row += diff * diff;
        }
        total += row;
    }
    return total;
}

}  // namespace

std::optional<double> measure_focus(const Picture& grey) {
    if (grey.width > 1024) return measure_focus_of_reduction(reduce_to_1024_wide(grey));
    return measure_focus_of_reduction(grey);
}

namespace {

// The focus score from the picture's blur and that blur blurred twice more.
std::optional<double> focus_of_blurs(const Picture& a, const Picture& c) {
    const std::uint32_t w = a.width, h = a.height;
    std::vector<double> scores;
    // Tiles stop while a 65th row or column still fits, which leaves room for the shifted reads.
    for (std::uint32_t y0 = 1; y0 + 65 < h; y0 += 64) {
        for (std::uint32_t x0 = 0; x0 + 65 < w; x0 += 64) {
            double largest_rms = 0.0;
            double score = 1.0;
            for (const Direction d : kDirections) {
                const double ea = static_cast<double>(directional_energy(a, x0, y0, d));
                const double ec = static_cast<double>(directional_energy(c, x0, y0, d));
                const double rms = std::sqrt(ea / 4096.0);
                // The share of a direction's energy that two more blurs remove: near 1 for fine
                // detail, near 0 for detail already soft. A flat direction counts as 1.
                const double ratio = ea > 0.0 ? (ea - ec) / ea : 1.0;
                largest_rms = nan_max(largest_rms, rms);
                // Directions under 1 grey level RMS are ignored. A tile keeps its lowest ratio
                // only when some direction reaches 3.
                if (rms >= 1.0) score = nan_min(score, ratio);
            }
            if (largest_rms >= 3.0) scores.push_back(score);
        }
    }
    if (scores.size() < 3) return std::nullopt;
    std::stable_sort(scores.begin(), scores.end(), std::greater<>());
    // The third-highest tile score, so two stray tiles cannot set the result: 0.9, 0.8, 0.7, 0.2
    // give 0.7.
    return scores[2];
}

}  // namespace

std::optional<double> measure_focus_of_reduction(const Picture& g, BlurMemory* memory) {
    if (g.width < 64 || g.height < 64) return std::nullopt;
    BlurMemory own;
    BlurMemory& m = memory ? *memory : own;
    // Each blur reuses a buffer from the previous call; b is only the step between a and c.
    Picture a = box_blur3(grey_view(g), std::move(m[0]));
    Picture b = box_blur3(grey_view(a), std::move(m[1]));
    Picture c = box_blur3(grey_view(b), std::move(m[2]));
    const auto focus = focus_of_blurs(a, c);
    m = {std::move(a.px8), std::move(b.px8), std::move(c.px8)};
    return focus;
}

std::optional<float> measure_soft_share(const Picture& grey) {
    const std::uint32_t w = grey.width, h = grey.height;
    if (w < 64 || h < 64) return std::nullopt;
    std::vector<double> scores;
    // Leftover rows at the bottom and columns at the right are never scored.
    for (std::uint32_t y = 0; y + 64 <= h; y += 64) add_cell_scores(grey_view(grey).sub(0, y, w, 64), scores);
    return soft_share_of_cells(scores);
}

void add_cell_scores(const GreyView& strip, std::vector<double>& scores) {
    for (std::uint32_t x = 0; x + 64 <= strip.width; x += 64)
        scores.push_back(cell_sharpness_score(strip.sub(x, 0, 64, 64)));
}

std::optional<float> soft_share_of_cells(std::span<const double> scores) {
    if (scores.size() < 4) return std::nullopt;
    double m = 0.0;
    for (double s : scores) m = nan_max(m, s);
    // When no cell has measurable sharpness, the whole picture counts as soft.
    if (m <= 2.220446049250313e-16) return 1.0f;
    // For example, scores 10, 5, 3, 2 put the line at 3.5, so two of four cells are soft, a share
    // of 0.5.
    const double soft_below = 0.35 * m;
    std::uint32_t soft = 0;
    for (double s : scores)
        if (s < soft_below) ++soft;
    return static_cast<float>(soft) / static_cast<float>(scores.size());
}

}  // namespace pelvor::photo
