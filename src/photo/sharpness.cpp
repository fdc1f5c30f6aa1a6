/*
 * Scores how sharp a grey picture is. A picture wider than 1024 is first reduced to 1024 wide,
 * then smoothed with a 3x3 box blur and cut into 64-pixel tiles. For each tile, the variance of
 * its Laplacian is divided by its clamped pixel variance, and the third-largest of these ratios
 * becomes the score. The score is taken over the whole picture and over a central crop, and the
 * whole score is capped at 1.4 times the centre's whenever the centre has one.
 */
#include "photo/sharpness.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "photo/measure_math.hpp"
#include "photo/resize.hpp"

namespace pelvor::photo {

Picture reduce_to_1024_wide(const Picture& grey) {
    // Keeps the aspect ratio: 4000x3000 gives 3000 * 1024 / 4000 = 768 rows.
    const double h = static_cast<double>(grey.height) * 1024.0 / static_cast<double>(grey.width);
    // At least one row, so a very wide strip never asks resize_triangle for a zero height, which
    // would give an empty picture.
    return resize_triangle(grey, 1024, std::max<std::uint32_t>(1, round_saturate<std::uint32_t>(h)));
}

Picture box_blur3(const GreyView& g) {
    const std::uint32_t w = g.width, h = g.height;
    Picture out = make_grey(w, h);
    if (w == 0 || h == 0) return out;
    // Per-column sums of the rows in the vertical window, reused for every column of the output
    // row.
    std::vector<std::uint16_t> vs(w);
    for (std::uint32_t y = 0; y < h; ++y) {
        // The window is clamped at the top and bottom edges: rows is 3 inside, 2 on the first and
        // last row, and 1 when the picture is one row high.
        const std::uint32_t r0 = y > 0 ? y - 1 : 0;
        const std::uint32_t r1 = y + 1 < h ? y + 1 : y;
        const unsigned rows = r1 - r0 + 1;
        if (rows == 3) {
            const std::uint8_t* a = g.row(r0);
            const std::uint8_t* b = g.row(r0 + 1);
            const std::uint8_t* c = g.row(r0 + 2);
            // At most 3 * 255 = 765, which fits 16 bits.
            for (std::uint32_t x = 0; x < w; ++x) vs[x] = static_cast<std::uint16_t>(a[x] + b[x] + c[x]);
        } else {
            std::fill(vs.begin(), vs.end(), 0);
            for (std::uint32_t r = r0; r <= r1; ++r) {
                const std::uint8_t* a = g.row(r);
                for (std::uint32_t x = 0; x < w; ++x) vs[x] = static_cast<std::uint16_t>(vs[x] + a[x]);
            }
        }
        std::uint8_t* o = out.px8.data() + static_cast<std::size_t>(y) * w;
        if (w >= 3) {
            const std::uint16_t* v = vs.data();
            if (rows == 3) {
                for (std::uint32_t x = 1; x + 1 < w; ++x)
                    o[x] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v[x - 1] + v[x] + v[x + 1]) / 9u);
            } else {
                // On an edge row the window holds 6 pixels, or 3 when the picture is one row high.
                const unsigned n = 3 * rows;
                for (std::uint32_t x = 1; x + 1 < w; ++x)
                    o[x] = static_cast<std::uint8_t>((v[x - 1] + v[x] + v[x + 1]) / n);
            }
        }
        // The first and last columns see only the columns inside the picture.
        for (std::uint32_t x : {0u, w - 1}) {
            // In a one-column picture both listed columns are 0, so that column is written twice
            // with the same value.
            const std::uint32_t c0 = x > 0 ? x - 1 : 0;
            const std::uint32_t c1 = x + 1 < w ? x + 1 : x;
            unsigned sum = 0;
            for (std::uint32_t c = c0; c <= c1; ++c) sum += vs[c];
            // Divides by the number of cells actually inside the picture, e.g. 2 columns times 2
            // rows = 4 at a corner of a large picture.
            o[x] = static_cast<std::uint8_t>(sum / ((c1 - c0 + 1) * rows));
        }
    }
    return out;
}

namespace {

// Laplacian sums skip the tile's border pixels, so the stencil never reaches outside the tile.
struct TileSums {
    std::int64_t lap = 0, lap2 = 0;  // over the inner pixels
    std::int64_t v = 0, v2 = 0;      // over every pixel
};

// Exact integer sums; every partial sum is far below 2^53, so they equal the sums the
// measure defines in 64-bit floats.
TileSums tile_sums(const GreyView& b, std::uint32_t x, std::uint32_t y, std::uint32_t tw, std::uint32_t th) {
    TileSums s;
    for (std::uint32_t r = 0; r < th; ++r) {
        const std::uint8_t* p = b.row(y + r) + x;
        // Row partials fit 32 bits: 64 * 255^2 is about 4.2 million, and 62 squared Laplacians of
        // at most 1020 each come to about 64.5 million.
        std::int32_t sv = 0, sv2 = 0;
        for (std::uint32_t c = 0; c < tw; ++c) {
            const std::int32_t v = p[c];
            sv += v;
            sv2 += v * v;
        }
        s.v += sv;
        s.v2 += sv2;
    }
    for (std::uint32_t r = 1; r + 1 < th; ++r) {
        const std::uint8_t* up = b.row(y + r - 1) + x;
        const std::uint8_t* mid = b.row(y + r) + x;
        const std::uint8_t* dn = b.row(y + r + 1) + x;
        std::int32_t sl = 0, sl2 = 0;
        for (std::uint32_t c = 1; c + 1 < tw; ++c) {
            const std::int32_t lap = up[c] + dn[c] + mid[c - 1] + mid[c + 1] - 4 * mid[c];
            sl += lap;
            sl2 += lap * lap;
        }
        s.lap += sl;
        s.lap2 += sl2;
    }
    return s;
}

}  // namespace

double tile_laplacian_sharpness(const GreyView& b, Region rg) {
    std::vector<double> values;
    // Tiles step by 64 from the region's corner, and each needs at least 3 rows and 3 columns to
    // have an inner pixel; a region 130 wide gets tiles at 0 and 64, and its last 2 columns are
    // left out.
    for (std::uint32_t y = rg.y0; y + 3 <= rg.y1; y += 64) {
        const std::uint32_t th = std::min(rg.y1, y + 64) - y;
        for (std::uint32_t x = rg.x0; x + 3 <= rg.x1; x += 64) {
            const std::uint32_t tw = std::min(rg.x1, x + 64) - x;
            const TileSums s = tile_sums(b, x, y, tw, th);
            // Counts the inner pixels, the ones the Laplacian sums cover.
            const double n = static_cast<double>((tw - 2) * (th - 2));
            const double lap_mean = static_cast<double>(s.lap) / n;
            const double lap_var = static_cast<double>(s.lap2) / n - lap_mean * lap_mean;
            // Skips flat tiles whose Laplacian variance is below 0.5; the negated test also skips
            // a NaN.
            if (!(lap_var >= 0.5)) continue;
            const double big_n = static_cast<double>(tw * th);
            const double mean = static_cast<double>(s.v) / big_n;
            double var = static_cast<double>(s.v2) / big_n - mean * mean;
            // Clamps the pixel variance to [1, 200], so a near-flat tile does not inflate the
            // ratio and a high-contrast tile does not shrink it without bound.
            var = nan_min(nan_max(var, 1.0), 200.0);
            values.push_back(lap_var / var);
        }
    }
    if (values.empty()) return 0.0;
    // Takes the third-largest ratio, or the smallest when fewer than three tiles count: with 2
    // values, k is 1.
    const std::size_t k = std::min<std::size_t>(values.size() - 1, 2);
    // With std::greater, nth_element places the k-th largest ratio at index k.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end(),
                     std::greater<>());
    return values[k];
}

Region centre_region(std::uint32_t w, std::uint32_t h) {
    // 55% of each side, but at least 64 pixels, or the whole side when it is shorter: w = 1000
    // gives 550 starting at 225, and w = 40 gives the whole width.
    const std::uint32_t cw = std::max(std::min(w, 64u), saturate_cast<std::uint32_t>(0.55 * w));
    const std::uint32_t ch = std::max(std::min(h, 64u), saturate_cast<std::uint32_t>(0.55 * h));
    return {(w - cw) / 2, (h - ch) / 2, (w - cw) / 2 + cw, (h - ch) / 2 + ch};
}

namespace {

// The score of a picture at most 1024 pixels wide.
double score_reduced(const GreyView& g) {
    const std::uint32_t w = g.width, h = g.height;
    // Below 3x3 no tile has an inner pixel.
    if (w < 3 || h < 3) return 0.0;
    const Picture blurred = box_blur3(g);
    const GreyView b = grey_view(blurred);
    const Region all{0, 0, w, h};
    const double whole = tile_laplacian_sharpness(b, all);
    const Region centre = centre_region(w, h);
    // A picture no bigger than the crop is its own centre.
    const double centre_value = centre == all ? whole : tile_laplacian_sharpness(b, centre);
    // A sharp border cannot outscore a softer centre by much: whole 10 with centre 5 gives 7.
    if (centre_value > 0.0) return nan_min(whole, 1.4 * centre_value);
    // When no centre tile passed the flatness test, the whole score stands unchanged.
    return whole;
}

}  // namespace

double sharpness_score(const Picture& grey) {
    if (grey.width > 1024) return score_reduced(grey_view(reduce_to_1024_wide(grey)));
    return score_reduced(grey_view(grey));
}

double sharpness_score(const GreyView& grey) {
    // Copies the view into a Picture, because the reduction works on a Picture.
    if (grey.width > 1024) return sharpness_score(copy_grey(grey));
    return score_reduced(grey);
}

}  // namespace pelvor::photo
