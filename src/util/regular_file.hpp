// Opening a file that a user named, for reading. A FIFO, a device or a socket can make an open or
// a read wait for good, so the open never waits (O_NONBLOCK) and the kind of file is checked on
// the open descriptor itself, with no gap for the name to change in between.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "util/unique_fd.hpp"

namespace pelvor::util {

struct RegularFile {
    UniqueFd fd;  // blocking reads from here on
    std::uint64_t size = 0;
};

// Errors are errno values: the open's own, EISDIR for a folder and EINVAL for anything else that
// is not a regular file (or a name holding a NUL, which would name another file).
std::expected<RegularFile, int> open_regular_file(const std::filesystem::path& path);

}  // namespace pelvor::util
