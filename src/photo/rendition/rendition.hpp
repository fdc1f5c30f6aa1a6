// Rendition files: the JPEG thumbnails, previews and detail pictures kept in the previews folder,
// named by the photo's path, modification time and size so that a changed photo gets new ones.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "photo/picture.hpp"
#include "platform/folders.hpp"
#include "util/folder_fd.hpp"

namespace pelvor::photo {

inline constexpr std::string_view kThumbKind = "thumb";    // fitted inside 320 x 320, every photo
inline constexpr std::string_view kGridKind = "grid";      // fitted inside 1600 x 1600, RAW and HEIC/HEIF
inline constexpr std::string_view kDetailKind = "detail";  // full size, RAW and HEIC/HEIF
inline constexpr std::uint32_t kThumbBound = 320;
inline constexpr std::uint32_t kPreviewBound = 1600;

// The local data folder's "previews", created with its parents; none when it cannot be had.
std::optional<std::filesystem::path> previews_dir(const platform::Folders& folders);

// SHA-256 (hex) of "<path text>|2|<kind>|<mtime seconds>|<size>" and ".jpg". Reads the file's
// metadata (following links); a time before 1970 counts as 0, unreadable metadata as 0 and 0.
std::string preview_file_name(const std::filesystem::path& photo, std::string_view kind);

// The size of a w x h picture fitted inside bound x bound (unchanged when it fits already).
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t bound);

// Baseline JPEG, quality 75, no chroma subsampling, of the picture converted to 8-bit RGB.
std::expected<std::vector<std::uint8_t>, std::string> encode_rendition_jpeg(const Picture& picture);

// The picture fitted inside 320 x 320 or 1600 x 1600 (triangle filter, in its own colour type),
// then encoded as above; none when encoding fails.
std::optional<std::vector<std::uint8_t>> make_thumbnail_jpeg(const Picture& upright);
std::optional<std::vector<std::uint8_t>> make_preview_jpeg(const Picture& upright);

// Writes a rendition when no file of its name exists. The bytes go to a temporary file that is
// renamed into place, so a file under a rendition name is always whole and can be reused as is.
// `flush` says whether the folder is flushed after the rename.
std::expected<void, std::string> store_rendition(const std::filesystem::path& target,
                                                 std::span<const std::uint8_t> jpeg,
                                                 util::FolderFlush flush = util::FolderFlush::BestEffort);

}  // namespace pelvor::photo
