/*
 * Resizes by running the source once through a Reductions set that holds a single target size,
 * then taking that one result.
 */
#include "photo/resize.hpp"

#include "photo/reductions.hpp"

namespace pelvor::photo {

Picture resize_triangle(const Picture& src, std::uint32_t width, std::uint32_t height) {
    if (width == src.width && height == src.height) return src;
    // An empty source or a zero target gives an empty picture that still carries the source's
    // layout and bit depth.
    if (src.empty() || width == 0 || height == 0) {
        Picture out;
        out.layout = src.layout;
        out.bits = src.bits;
        return out;
    }
    Reductions reductions(src.width, src.height, src.layout, src.bits);
    const std::size_t index = reductions.add(width, height);
    reductions.feed_all(src);
    return reductions.take(index);
}

}  // namespace pelvor::photo
