// Writes that replace a file go to a temporary file in the same folder and are renamed over the
// target: a crash or a full disk leaves the old file (or none) and no torn one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace pelvor::util {

// On failure answers the system's error text; no temporary file is left behind.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::span<const std::uint8_t> bytes);
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::string_view text);

}  // namespace pelvor::util
