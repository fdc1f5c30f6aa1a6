// The pixel size a photo file's header declares, with the format recognised by the file's
// leading bytes (never its name): JPEG, PNG, GIF, BMP, WebP, TIFF and the HEIF family.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace pelvor::photo {

// Width and height as stored (no orientation applied); none for a file that cannot be read, an
// unknown format or a malformed header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_image_size(const std::filesystem::path& file);

class ByteSource;
// The same over bytes already at hand.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_image_size(ByteSource& source);

}  // namespace pelvor::photo
