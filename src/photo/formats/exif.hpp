// EXIF data of a photo: found in its container (JPEG, TIFF, PNG, WebP or HEIF, recognised by the
// file's leading bytes) and read with a small IFD reader of our own. Only the primary picture's
// fields are kept (IFD0 with its Exif and GPS directories). Nothing here fails loudly: missing or
// malformed data reads as absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "photo/formats/byte_source.hpp"

namespace pelvor::photo {

// One field as stored: its TIFF type, its count and its value bytes in the data's byte order.
struct ExifField {
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> value;
    bool big_endian = false;

    // The i-th number of a BYTE, SHORT or LONG value.
    std::optional<std::uint32_t> integer(std::size_t i) const;
    // The i-th numerator and denominator of a RATIONAL value.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> rational(std::size_t i) const;
    // The strings of an ASCII value (split at NUL; a final NUL ends the last string).
    std::optional<std::vector<std::string>> ascii() const;
};

class ExifData {
public:
    const ExifField* primary(std::uint16_t tag) const { return find(ifd0_, tag); }
    const ExifField* exif(std::uint16_t tag) const { return find(exif_, tag); }
    const ExifField* gps(std::uint16_t tag) const { return find(gps_, tag); }

private:
    using Fields = std::vector<std::pair<std::uint16_t, ExifField>>;
    static const ExifField* find(const Fields& fields, std::uint16_t tag);
    Fields ifd0_, exif_, gps_;
    friend struct ExifParser;
};

// From a TIFF structure (what follows "Exif\0\0" in a JPEG, or a whole TIFF file).
std::optional<ExifData> parse_exif(std::span<const std::uint8_t> tiff);
// From a photo file's bytes or from the file itself; none without readable EXIF data.
std::optional<ExifData> read_exif(std::span<const std::uint8_t> file);
std::optional<ExifData> read_exif(const std::filesystem::path& file);
std::optional<ExifData> read_exif(ByteSource& file);

// Orientation (tag 274) of IFD0 when it is a BYTE, SHORT or LONG with a number (a LONG keeps its
// low 16 bits); 1 otherwise.
std::uint16_t exif_orientation(const ExifData& exif);
std::uint16_t read_exif_orientation(const std::filesystem::path& file);

// DateTimeOriginal as Unix seconds, read as UTC without any shift; the fallback without one.
std::optional<std::int64_t> exif_date_time_original(const ExifData& exif);
std::int64_t exif_date_taken(const std::filesystem::path& file, std::int64_t fallback);

// One GPS coordinate in degrees from a RATIONAL value (degrees, minutes, seconds) and its
// reference: negative only when the reference is exactly the one capital letter `negative`.
std::optional<double> read_gps_coordinate(const ExifData& exif, std::uint16_t value_tag,
                                          std::uint16_t ref_tag, char negative);

// The camera Model (tag 272) as shown to the user: quotes and surrounding spaces removed; none
// when missing or blank.
std::optional<std::string> exif_camera_model(const ExifData& exif);

// An ASCII value as the user sees it: each string quoted, '"' and '\' escaped, bytes outside
// printable ASCII as \xHH, strings joined by ", ".
std::string exif_display_text(const std::vector<std::string>& strings);

}  // namespace pelvor::photo
