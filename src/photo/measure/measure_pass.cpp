#include "photo/measure/measure_pass.hpp"

#include <algorithm>

#include "photo/measure/focus.hpp"
#include "photo/measure/grey_view.hpp"
#include "photo/measure/luma.hpp"
#include "photo/measure/measure_math.hpp"
#include "photo/measure/sharpness.hpp"
#include "util/huge_pages.hpp"

namespace pelvor::photo {
namespace {

// Rows go through the grey and the reductions in groups of this many, so that each reads rows
// that are still in cache. The grey comes first: the reductions' sums sweep the caches.
constexpr std::uint32_t kGroup = 16;
constexpr std::uint32_t kCell = 64;

// A grey picture in `memory`, whose old bytes are left as they are: the pass writes every one.
Picture grey_over(std::vector<std::uint8_t> memory, std::uint32_t width, std::uint32_t height) {
    Picture p = grey_header(width, height);
    const std::size_t n = static_cast<std::size_t>(width) * height;
    util::resize_large(memory, n);  // only bytes beyond what the memory last held are zeroed
    p.px8 = std::move(memory);
    return p;
}

}  // namespace

MeasurePass::MeasurePass(std::uint32_t width, std::uint32_t height, const PassPlan& plan)
    : width_(width),
      height_(height),
      rgb_(width, height, PixelLayout::RGB, 8, plan.reduction_memory),
      whole_grey_(plan.whole_grey || width <= 1024),
      colour_(width, height) {
    // Without the whole grey the histogram cannot be made afterwards, so it is counted as the
    // rows go by.
    if (!whole_grey_) counter_.emplace();
    grid9_ = add(9, 9);
    grid4_ = add(4, 4);
    grid128_ = add(128, 128);
    if (plan.thumb) thumb_ = add(plan.thumb->first, plan.thumb->second);
    if (plan.preview) preview_ = add(plan.preview->first, plan.preview->second);
    if (plan.detector) detector_ = add(plan.detector->first, plan.detector->second);
    if (width > 1024) {
        reduce_grey_.emplace(width, height, PixelLayout::L, 8, plan.reduction_memory);
        reduce_grey_->add(1024, height_at_1024_wide(width, height));
    }
    if (whole_grey_ && width > 1024 && plan.grey_memory)
        grey_ = grey_over(std::move(*plan.grey_memory), width, height);
    else
        grey_ = make_grey(width, whole_grey_ ? height : std::min(height, kCell));
}

std::optional<std::size_t> MeasurePass::add(std::uint32_t width, std::uint32_t height) {
    if (width == width_ && height == height_) return std::nullopt;
    return rgb_.add(width, height);
}

std::uint8_t* MeasurePass::grey_row(std::uint32_t y) {
    const std::uint32_t at = whole_grey_ ? y : y % kCell;
    return grey_.px8.data() + std::size_t{at} * width_;
}

void MeasurePass::feed(const std::uint8_t* rows, std::size_t stride, std::uint32_t count) {
    while (count > 0) {
        const std::uint32_t j = next_row_;
        // A group never runs past the end of a strip of cells.
        const std::uint32_t n = std::min({count, kGroup, kCell - j % kCell});
        for (std::uint32_t r = 0; r < n; ++r) {
            std::uint8_t* g = grey_row(j + r);
            luma_row(rows + r * stride, g, width_);
            if (counter_)
                counter_->count(g, width_);
            else
                count_levels(g, width_, levels_);
        }
        // A strip of cells is scored as soon as its last rows are grey, before the reductions run.
        if ((j + n) % kCell == 0 && width_ >= kCell)
            add_cell_scores(GreyView{grey_row(j + n - kCell), width_, kCell, width_}, cell_scores_);
        colour_.feed(rows, stride, n);
        rgb_.feed(rows, stride, n);
        if (reduce_grey_) reduce_grey_->feed(grey_row(j), width_, n);
        next_row_ = j + n;
        rows += n * stride;
        count -= n;
    }
}

void MeasurePass::feed_all(const Picture& rgb) {
    feed(rgb.px8.data(), std::size_t{rgb.width} * 3, rgb.height);
}

std::optional<Picture> MeasurePass::take(const std::optional<std::size_t>& index) {
    if (!index) return std::nullopt;
    return rgb_.take(*index);
}

PassResult MeasurePass::finish() {
    PassResult r;
    r.grid9 = take(grid9_);
    r.grid4 = take(grid4_);
    r.grid128 = take(grid128_);
    r.thumb = take(thumb_);
    r.preview = take(preview_);
    r.detector = take(detector_);
    if (counter_) {
        r.histogram = counter_->total();
        r.levels = levels_of(*r.histogram);
    } else {
        r.levels = levels_;
    }
    if (reduce_grey_) {
        r.working = reduce_grey_->take(0);
        r.working_reduced = true;
        if (whole_grey_) r.wider_grey = std::move(grey_);
    } else {
        r.working = std::move(grey_);
    }
    r.colour = colour_.colour();
    r.cell_scores = std::move(cell_scores_);
    return r;
}

LumaHistogram PassResult::full_histogram() const {
    if (histogram) return *histogram;
    const Picture& grey = whole_grey();
    LumaCounter counter;
    counter.count(grey.px8.data(), grey.px8.size());
    return counter.total();
}

}  // namespace pelvor::photo
