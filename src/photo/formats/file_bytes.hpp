// A photo's file opened for reading, and a whole file in memory, or the system's error text.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "util/regular_file.hpp"
#include "util/unset_allocator.hpp"

namespace pelvor::photo {

// Bytes that are not zeroed when they are made: the read writes every one that is kept.
using FileBytes = util::UnsetBytes;

// No photo file is larger: far beyond any camera's or editor's, and a file that large (or one
// that keeps growing) would hold whoever reads it for as long as it is read.
inline constexpr std::uint64_t kLargestPhotoFile = std::uint64_t{2} << 30;

// Opens a photo's file as util::open_regular_file does; a file above kLargestPhotoFile is refused
// (EFBIG) before anything is read. Its `size` is the most that is ever read of it: what it grows
// by after the open is not followed.
std::expected<util::RegularFile, int> open_photo_file(const std::filesystem::path& file);

// The file's bytes as they were when it was opened: at most the size it had then (a file cut
// shorter meanwhile gives what is left). When `stop` turns true the reading ends between two reads
// with the error "stopped".
std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(
    const std::filesystem::path& file, const std::atomic<bool>* stop = nullptr);
// The same in `memory` where it has room for the file (photos read one after another lend each
// other their bytes, which then cost no page faults), else in new bytes.
std::expected<FileBytes, std::string> read_file_bytes(const std::filesystem::path& file, FileBytes memory,
                                                      const std::atomic<bool>* stop = nullptr);
// The same of a file already open, from its first byte to the size it had when it was opened,
// however often it is read.
std::expected<FileBytes, std::string> read_file_bytes(const util::RegularFile& file, FileBytes memory,
                                                      const std::atomic<bool>* stop = nullptr);

}  // namespace pelvor::photo
