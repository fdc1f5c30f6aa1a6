// The grouping of a list of records: exact duplicates, RAW and JPEG pairs, similar and turned
// shots, each group with its keeper, ordered by the bytes it would free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "grouping/photo_group.hpp"
#include "photo/record.hpp"

namespace pelvor::grouping {

struct ScanResult {
    std::vector<photo::Photo> photos;  // filled only on request, with their bad-shot verdicts
    std::vector<PhotoGroup> groups;
    std::uint64_t reclaimable_bytes = 0;
    std::uint64_t total_files = 0;
};

// A pure function of the records; `threshold` is the largest photo-hash distance that counts as
// similar. Groups with equal reclaimable bytes come in the order of their first member.
ScanResult build_scan_result(std::span<const photo::Record> records, std::uint32_t threshold,
                             bool with_photos);

// Union-find with path halving; the root of `a` stays the root.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t x);
void union_photos(std::vector<std::size_t>& parent, std::size_t a, std::size_t b);

// For each still-alone photo (record indices, ascending), the first photo in index order whose
// photo hash lies within `threshold` of one of its turned hashes; pairs (alone, match) in the
// order of `alone`, for those that found one. Runs on the TBB pool.
std::vector<std::pair<std::size_t, std::size_t>> find_rotated_matches(std::span<const std::size_t> alone,
                                                                      std::span<const photo::Record> records,
                                                                      std::uint32_t threshold);

}  // namespace pelvor::grouping
