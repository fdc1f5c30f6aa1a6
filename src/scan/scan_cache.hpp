// The scan cache: every photo of the completed scans with its file's modification time and size
// at that moment, so that a later scan can reuse the record of an unchanged file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "photo/record.hpp"

namespace pelvor::scan {

inline constexpr std::uint32_t scan_cache_version = 7;

struct CachedFile {
    std::int64_t mtime = 0;  // whole seconds since the Unix epoch
    std::uint64_t size = 0;
    photo::Record record;
    bool operator==(const CachedFile&) const = default;
};

struct ScanCache {
    std::uint32_t version = 0;
    std::unordered_map<std::string, CachedFile> files;  // keyed by the photo's path text
};

// The cache in the file, or the empty cache (version 0) when there is no path, no readable file,
// no parsable text or another version. Never fails.
ScanCache load_scan_cache(const std::optional<std::filesystem::path>& path);
// Writes the file through a temporary file and a rename, or removes it when there are no
// entries. Failures are ignored: the cache is only an aid.
void store_scan_cache(const std::filesystem::path& path, const ScanCache& cache);

// The text forms behind the two operations.
std::optional<ScanCache> parse_scan_cache(std::string_view text);
std::string scan_cache_text(const ScanCache& cache);

}  // namespace pelvor::scan
