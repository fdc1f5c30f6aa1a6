// A whole file in memory, or the system's error text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace pelvor::photo {

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::filesystem::path& file);

}  // namespace pelvor::photo
