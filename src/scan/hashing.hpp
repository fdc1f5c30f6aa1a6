// Content hashes: SHA-256 of a file's bytes as 64 lower-case hex digits. A scan hashes only the
// files whose size another file shares, since only those can be exact duplicates.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "session/scan_state.hpp"
#include "util/emitter.hpp"

namespace pelvor::scan {

// Reads the file in 1 MiB pieces, no further than its size when it was opened; on failure answers
// the system's error text, or says that the file changed while it was read (grew or was cut).
std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);

struct HashResult {
    // By the file's place in the work list; none for a file that was not hashed. The work list
    // names each file once, so this says what a map by path text would.
    std::vector<std::optional<std::string>> digests;
    bool skipped = false;  // a stop request left some candidate unhashed
};

// The first phase of a scan: groups the work list by size, sends {0, C, 1} for its C candidates,
// hashes them in parallel under the progress rule and answers the digests. A stop request leaves
// the files not yet started without a digest.
HashResult hash_phase(const std::vector<std::string>& work, const Cancel& cancel, Emitter& events);
// The same with each file's size already read (0 where its metadata could not be read).
HashResult hash_phase(const std::vector<std::string>& work, const std::vector<std::uint64_t>& sizes,
                      const Cancel& cancel, Emitter& events);

}  // namespace pelvor::scan
