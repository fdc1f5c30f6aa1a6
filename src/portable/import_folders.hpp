// The folders an import works with, named so that they cannot be swapped, and what it counts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "scan/walk.hpp"

namespace pelvor::portable {

struct ImportFolders {
    std::optional<std::filesystem::path> search = std::nullopt;    // the photos are looked for below it
    std::optional<std::filesystem::path> restore = std::nullopt;   // originals the file carries go below it
    std::optional<std::filesystem::path> imported = std::nullopt;  // else below it, by the project's name
    std::optional<std::filesystem::path> previews = std::nullopt;  // thumbnails are written into it
    // Which folders the search walks: the scan's own rule, which keeps out of the program's own
    // folders; and the scan cache, whose records of unchanged files say what picture each holds.
    scan::WalkRule walk = {};
    std::optional<std::filesystem::path> scan_cache = std::nullopt;
};

// What an import did, counted for tests and benchmarks.
struct ImportProbe {
    std::uint64_t hashed = 0;   // files read through to compare their content with an entry's
    std::uint64_t decoded = 0;  // files decoded to compare their picture with an entry's
};

}  // namespace pelvor::portable
