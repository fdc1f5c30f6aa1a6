// Raw DEFLATE (no zlib or gzip wrapper) for the stored manifest.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pelvor::format {

inline constexpr std::uint64_t kInflateLimit = 536870912;  // 512 MiB of manifest once inflated

// Level 6. Gives nothing once the output would pass `limit` bytes.
std::optional<std::vector<std::uint8_t>> deflate_raw(std::span<const std::uint8_t> input,
                                                     std::uint64_t limit);

// Inflates one stream; bytes after its end are ignored. Gives nothing for a malformed or
// truncated stream, or one whose output would pass `limit`. The output buffer starts at twice
// the input (capped at the limit) and doubles as needed.
std::optional<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> input,
                                                     std::uint64_t limit = kInflateLimit);

}  // namespace pelvor::format
