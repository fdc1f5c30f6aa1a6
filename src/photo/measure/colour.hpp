// The dominant colour: the hue that clearly rules a picture, with the share of pixels carrying it.
#pragma once

#include <optional>

#include "photo/picture.hpp"
#include "photo/record.hpp"

namespace pelvor::photo {

// `rgb` is 8-bit RGB. None when no hue rules (grey, too dark or bright, too few samples, mixed).
std::optional<Colour> dominant_colour(const Picture& rgb);

}  // namespace pelvor::photo
