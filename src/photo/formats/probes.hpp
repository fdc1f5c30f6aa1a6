// What each format's reader finds in a file's headers without decoding any pixel: the size the
// header declares (as stored, no orientation applied) and where the EXIF block lies. Each lives
// beside its format's decoder, and its codec in the format table names it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "photo/formats/byte_source.hpp"

namespace pelvor::photo {

using PixelSize = std::pair<std::uint32_t, std::uint32_t>;

// A run of bytes inside a source (the TIFF structure of an EXIF block).
struct ByteRange {
    std::uint64_t at = 0;
    std::uint64_t size = 0;
};

std::optional<PixelSize> jpeg_header_size(ByteSource& source);
std::optional<ByteRange> jpeg_exif_range(ByteSource& source);
std::optional<PixelSize> png_header_size(ByteSource& source);
std::optional<ByteRange> png_exif_range(ByteSource& source);
std::optional<PixelSize> gif_header_size(ByteSource& source);
std::optional<PixelSize> bmp_header_size(ByteSource& source);
std::optional<PixelSize> webp_header_size(ByteSource& source);
std::optional<ByteRange> webp_exif_range(ByteSource& source);
std::optional<PixelSize> tiff_header_size(ByteSource& source);
std::optional<PixelSize> heif_header_size(ByteSource& source);

}  // namespace pelvor::photo
