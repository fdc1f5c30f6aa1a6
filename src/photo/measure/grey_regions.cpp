/*
 * Serves a grey region either as a window into the whole grey picture or as the luma of just those
 * RGB pixels, written into storage.
 */
#include "photo/measure/grey_regions.hpp"

#include "photo/measure/luma.hpp"

namespace pelvor::photo {

GreyView GreyRegions::region(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                             Picture& storage) const {
    // No pixels are copied, and storage is left untouched.
    if (grey_) return grey_view(*grey_).sub(x, y, w, h);
    storage = make_grey(w, h);
    const std::size_t stride = std::size_t{rgb_->width} * 3;
    for (std::uint32_t r = 0; r < h; ++r) {
        // Only the region's bytes of each RGB row are read, three per pixel from column x.
        const std::uint8_t* src = rgb_->px8.data() + (y + r) * stride + std::size_t{x} * 3;
        luma_row(src, storage.px8.data() + std::size_t{r} * w, w);
    }
    return grey_view(storage);
}

}  // namespace pelvor::photo
