// Content hashes: SHA-256 of a file's bytes as 64 lower-case hex digits. A scan hashes only the
// files whose size another file shares, since only those can be exact duplicates.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "session/scan_state.hpp"
#include "util/emitter.hpp"

namespace pelvor::scan {

// Reads the file in 1 MiB pieces; on failure answers the system's error text.
std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);

// Path text -> content hash.
using DigestMap = std::unordered_map<std::string, std::string>;

struct HashResult {
    DigestMap digests;
    bool skipped = false;  // a stop request left some candidate unhashed
};

// The first phase of a scan: groups the work list by size, sends {0, C, 1} for its C candidates,
// hashes them in parallel under the progress rule and answers the digests. A stop request leaves
// the files not yet started without a digest.
HashResult hash_phase(const std::vector<std::filesystem::path>& work, const Cancel& cancel, Emitter& events);
// The same with each file's size already read (0 where its metadata could not be read).
HashResult hash_phase(const std::vector<std::filesystem::path>& work, const std::vector<std::uint64_t>& sizes,
                      const Cancel& cancel, Emitter& events);

}  // namespace pelvor::scan
