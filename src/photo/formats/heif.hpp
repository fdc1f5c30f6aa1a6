// HEIC/HEIF through libheif, over the file's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "photo/picture.hpp"

namespace pelvor::photo {

// The primary picture as 8-bit RGB, with the container's crop, rotation and mirror applied.
std::optional<Picture> decode_heif(std::span<const std::uint8_t> file);

// True when the container turns or mirrors the primary picture itself (an irot of a non-zero
// angle, or an imir): its EXIF orientation then describes the same turn and must not be applied.
bool heif_container_turns(std::span<const std::uint8_t> file);

// The TIFF structure of the primary picture's Exif block, if it has one.
std::optional<std::vector<std::uint8_t>> heif_exif_block(std::span<const std::uint8_t> file);

}  // namespace pelvor::photo
