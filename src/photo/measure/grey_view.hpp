// A read-only window onto an 8-bit grey picture, so cells, crops and regions are measured in
// place instead of copied out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "photo/picture.hpp"
#include "util/huge_pages.hpp"

namespace pelvor::photo {

struct GreyView {
    const std::uint8_t* data = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;  // bytes from one row to the next

    const std::uint8_t* row(std::uint32_t y) const { return data + y * stride; }
    std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return row(y)[x]; }

    // The w x h window at (x, y); the caller keeps it inside this view.
    GreyView sub(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const {
        return {data + y * stride + x, w, h, stride};
    }
};

// The view of a whole 8-bit single-channel picture.
inline GreyView grey_view(const Picture& grey) {
    return {grey.px8.data(), grey.width, grey.height, grey.width};
}

// An 8-bit grey picture's size and layout, with no pixels yet.
inline Picture grey_header(std::uint32_t width, std::uint32_t height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.layout = PixelLayout::L;
    p.bits = 8;
    return p;
}

// An 8-bit grey picture of the given size, zero-filled. A full-size one is backed by huge pages
// where the system allows: on small pages its first touch costs more than the work on it.
inline Picture make_grey(std::uint32_t width, std::uint32_t height) {
    Picture p = grey_header(width, height);
    const std::size_t n = static_cast<std::size_t>(width) * height;
    if (n >= (std::size_t{4} << 20)) {
        p.px8.reserve(n);
        util::advise_huge_pages(p.px8.data(), p.px8.capacity());
    }
    p.px8.assign(n, 0);
    return p;
}

// A copy of the view as a picture of its own.
inline Picture copy_grey(const GreyView& v) {
    Picture p = make_grey(v.width, v.height);
    for (std::uint32_t y = 0; y < v.height; ++y) {
        const std::uint8_t* src = v.row(y);
        std::copy(src, src + v.width, p.px8.data() + static_cast<std::size_t>(y) * v.width);
    }
    return p;
}

}  // namespace pelvor::photo
