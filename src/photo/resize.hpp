// The triangle (linear) resize every rendition and measure uses: separable, rows first into a
// 32-bit float picture, then columns; results clamped and rounded half away from zero.
#pragma once

#include "photo/picture.hpp"

namespace pelvor::photo {

// Any colour type and bit depth; a resize to the picture's own size copies it unchanged.
Picture resize_triangle(const Picture& src, std::uint32_t width, std::uint32_t height);

}  // namespace pelvor::photo
