// Reading one photo upright, by the format its extension names in the format table: RAW files
// through their largest embedded JPEG, HEIC/HEIF through libheif, everything else through its
// codec's decoder. Nothing here reports an error: a photo that cannot be read has no picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "photo/formats/decoders.hpp"
#include "photo/formats/file_bytes.hpp"
#include "photo/formats/format_table.hpp"
#include "photo/formats/raw.hpp"
#include "photo/picture.hpp"

namespace pelvor::photo {

// The extension of the path's file name with ASCII letters lower-cased; none without one (also
// for ".name", "..", a name that is not valid UTF-8 in its extension).
std::optional<std::string> lowercase_extension(const std::filesystem::path& path);
// Whether the extension names a format the reader takes as RAW, or as HEIC/HEIF.
bool is_raw_path(const std::filesystem::path& path);
bool is_heic_path(const std::filesystem::path& path);
// Whether the reader decodes files with this extension (every supported kind but AVIF).
bool is_decoded_path(const std::filesystem::path& path);

// A JPEG (a photo's own or a RAW file's embedded one), left to be decoded row by row, with the
// file bytes it is read from and the EXIF orientation that stands it upright (1 when it stands
// upright as stored).
struct UprightRows {
    // What counts `file` in the picture budget, if anything: first, so that it goes back only
    // once the bytes are freed.
    std::shared_ptr<const void> file_claim;
    FileBytes file;  // empty for a JPEG read from its file as it is decoded
    JpegRows rows;
    std::uint16_t turn = 1;
};

// Files at least this large have their bytes claimed from the picture budget before they are read
// whole for their decoder, so that workers reading large files wait for memory rather than each
// holding one beside the budget; a smaller file's bytes are claimed with its picture. A file whose
// bytes and picture cannot both be counted is not read.
inline constexpr std::uint64_t kClaimedBeforeRead = std::uint64_t{16} << 20;

struct PhotoRead {
    PhotoKind kind = PhotoKind::Other;
    std::optional<Picture> picture;   // upright, or as stored to be turned by `turn`
    std::optional<RawMetadata> raw;   // RAW files whose bytes could be read
    std::optional<UprightRows> rows;  // in place of the picture, when asked for and possible
    std::uint16_t turn = 1;           // the EXIF orientation that stands `picture` upright
};

// `stop` ends the reading of a file early (no picture) when it turns true: between two reads of
// a file read whole, while a JPEG is decoded. With `as_rows`, a JPEG comes as rows to decode, and
// to turn, rather than as a picture: a photo's own JPEG read from its file as the rows are
// decoded, a RAW file's from its bytes, read into the room of `memory` when given (and enough),
// which are in `rows->file`. Every other picture then comes as stored, with the turn that stands
// it upright, so that it need not be copied to be turned.
PhotoRead read_upright_photo(const std::filesystem::path& path, const std::atomic<bool>* stop = nullptr,
                             bool as_rows = false, FileBytes* memory = nullptr);

// Turns a picture as an EXIF orientation value says (1-8; any other value leaves it as it is).
Picture apply_orientation(Picture picture, std::uint16_t orientation);

// A RAW file's largest embedded JPEG, turned by the file's own Orientation; the library's error
// text when the JPEG cannot be decoded, "no embedded rendition" without one.
std::expected<Picture, std::string> decode_raw_upright(std::span<const std::uint8_t> file,
                                                       const RawMetadata& meta,
                                                       const std::atomic<bool>* stop = nullptr);

// A HEIC/HEIF file as 8-bit RGB, upright. The container's own rotation and mirror are applied
// when it has them, otherwise the EXIF orientation: never both, as both describe the same turn.
std::optional<Picture> read_upright_heic(const std::filesystem::path& path);

// Any other photo, decoded by its extension (AVIF and unknown extensions give none), samples
// as stored, then turned by its EXIF orientation.
std::optional<Picture> read_upright_other(const std::filesystem::path& path);

// The bytes of a file with this extension, already in memory, read as read_upright_other reads
// the file: the same picture. Formats whose library reads only files (TIFF) give none.
std::optional<Picture> read_upright_bytes(std::string_view extension, std::span<const std::uint8_t> bytes);

// The picture as its file stores it, by the decoder its extension names: no EXIF turn (a
// HEIC/HEIF file keeps its container's own); none for RAW files, AVIF and unknown extensions.
std::optional<Picture> decode_as_stored(const std::filesystem::path& path);

}  // namespace pelvor::photo
