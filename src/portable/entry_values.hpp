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
// The record fields that travel in "extra", in the order projects list them: "name", "width",
// "height", "format", "device", "kind", "lat", "lon", "measurements" (present measures only),
// "colour"; then "taken_from_file" (only true), "modified" and "turned" (each only when known).
format::CborItem extra_item(const photo::Record& record);

// The record with the fields "extra" gave back; the others, and all of them when it is unusable,
// at their defaults. A value that is not a map, holds a key twice, or gives a listed key a value
// of another type is unusable as a whole; so is an absent value and null.
photo::Record read_extra(const std::optional<format::CborItem>& extra);
photo::BadShot read_bad_shot(const std::optional<format::CborItem>& bad_shot);

// Exactly 32 lower-case hexadecimal digits, most significant first.
std::string phash_text(u128 hash);
// An optional '+', then one or more hexadecimal digits of either case, worth at most 128 bits.
std::optional<u128> parse_phash(std::string_view text);

}  // namespace pelvor::portable
