// A whole file in memory, or the system's error text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "util/unset_allocator.hpp"

namespace pelvor::photo {

// Bytes that are not zeroed when they are made: the read writes every one that is kept.
using FileBytes = util::UnsetBytes;

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::filesystem::path& file);
// The same in `memory` where it has room for the file (photos read one after another lend each
// other their bytes, which then cost no page faults), else in new bytes.
std::expected<FileBytes, std::string> read_file_bytes(const std::filesystem::path& file, FileBytes memory);

}  // namespace pelvor::photo
