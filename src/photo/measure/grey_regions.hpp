// The bad-shot grey of a photo, read region by region: from a whole grey picture, or worked out
// from the RGB picture for just the regions asked for, so that a photo need not be turned grey
// whole for the few face and eye regions that the face steps look at.
#pragma once

#include <cstdint>

#include "photo/measure/grey_view.hpp"
#include "photo/picture.hpp"

namespace pelvor::photo {

class GreyRegions {
public:
    // The regions of a whole 8-bit grey picture, which must outlive this.
    explicit GreyRegions(const Picture& grey) : grey_(&grey) {}
    // The regions of the bad-shot grey of an 8-bit RGB picture, which must outlive this.
    static GreyRegions of_rgb(const Picture& rgb) { return GreyRegions(&rgb); }

    std::uint32_t width() const { return source().width; }
    std::uint32_t height() const { return source().height; }

    // The w x h region at (x, y), inside the picture. `storage` holds its pixels when they are
    // worked out; the view lives as long as `storage` and the picture.
    GreyView region(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                    Picture& storage) const;

private:
    explicit GreyRegions(const Picture* rgb) : rgb_(rgb) {}
    const Picture& source() const { return grey_ ? *grey_ : *rgb_; }

    const Picture* grey_ = nullptr;
    const Picture* rgb_ = nullptr;
};

}  // namespace pelvor::photo
