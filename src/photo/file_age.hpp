// A file's age as the program keeps it: its modification time in whole seconds since the Unix
// epoch, rounded down (tv_sec already is, since tv_nsec is never negative).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

namespace pelvor::photo {

// None for a time before 1970, which a scan does not trust to tell a file unchanged.
inline std::optional<std::int64_t> file_age(std::int64_t seconds) {
    if (seconds < 0) return std::nullopt;
    return seconds;
}

// The age a record keeps: 0 for a time before 1970. Records, scan caches and projects stored
// that 0, so a file is compared with its record by this value, never by the time itself.
inline std::int64_t recorded_age(const struct stat& st) { return file_age(st.st_mtim.tv_sec).value_or(0); }

}  // namespace pelvor::photo
