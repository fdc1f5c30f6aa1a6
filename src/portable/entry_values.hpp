// The photo properties a project entry carries as free CBOR ("bad_shot", "extra") and its photo
// hash text, written by the export and read back by the import.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/cbor_item.hpp"
#include "photo/record.hpp"

namespace pelvor::portable {

// Only the verdicts present, in field order; the empty map when there are none.
format::CborItem bad_shot_item(const photo::BadShot& bad_shot);
// The ten pairs "name", "width", "height", "format", "device", "kind", "lat", "lon",
// "measurements" (present measures only) and "colour"; then "taken_from_file" (true) when the
// photo's date is its file's modification time.
format::CborItem extra_item(const photo::Photo& photo, bool taken_from_file = false);
void write_measurements_value(format::CborValue& extra, const photo::Measurements& measurements);
void write_colour_value(format::CborValue& extra, const std::optional<photo::Colour>& colour);

// What "extra" gives back; fields it did not hold keep these defaults.
struct ExtraFields {
    std::optional<std::string> name;  // only a non-empty text
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string format;
    std::optional<std::string> device;
    std::optional<std::string> kind;
    std::optional<double> lat;
    std::optional<double> lon;
    photo::Measurements measurements;
    std::optional<photo::Colour> colour;
    bool taken_from_file = false;
};

// A value that is not a map, holds a key twice, or gives a listed key a value of another type
// is unusable as a whole: the defaults come back. So do an absent value and null.
ExtraFields read_extra(const std::optional<format::CborItem>& extra);
photo::BadShot read_bad_shot(const std::optional<format::CborItem>& bad_shot);

// Exactly 32 lower-case hexadecimal digits, most significant first.
std::string phash_text(u128 hash);
// An optional '+', then one or more hexadecimal digits of either case, worth at most 128 bits.
std::optional<u128> parse_phash(std::string_view text);

}  // namespace pelvor::portable
