// The date and time texts of EXIF and TIFF data.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelvor::photo {

// Exactly "YYYY<s>MM<s>DD HH:MM:SS" with s = date_separator, a real calendar date and time, as
// Unix seconds with the time read as UTC (no time-zone shift).
std::optional<std::int64_t> parse_date_time(std::string_view text, char date_separator);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

}  // namespace pelvor::photo
