// The 128-bit photo hash (brightness gradients of a 9 x 9 reduction and colour casts of a 4 x 4
// one) and the hashes of the picture turned by quarter turns.
#pragma once

#include <array>
#include <optional>

#include "photo/picture.hpp"
#include "photo/record.hpp"

namespace pelvor::photo {

// `rgb` is 8-bit RGB, at least 1 x 1. None for a flat picture.
std::optional<u128> photo_hash(const Picture& rgb);

// Hashes of the 128 x 128 reduction turned 90, 180 and 270 degrees clockwise; none as soon as
// one of them is flat.
std::optional<std::array<u128, 3>> rotated_hashes(const Picture& rgb);

// The same from reductions already made: the picture at 9 x 9 and at 4 x 4, and at 128 x 128.
std::optional<u128> photo_hash_of_grids(const Picture& grid9, const Picture& grid4);
std::optional<std::array<u128, 3>> rotated_hashes_of_128(const Picture& grid128);

}  // namespace pelvor::photo
