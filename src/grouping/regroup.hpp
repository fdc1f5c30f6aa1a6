// The regroup job: the groups of the records in ScanState (or of chosen days), reviewed with
// embeddings when the model file is there.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "grouping/scan_result.hpp"
#include "photo/record.hpp"
#include "session/env.hpp"
#include "util/command.hpp"

namespace pelvor::grouping {

// Deep copies, in order, of the records whose local day of "taken" is in `days`.
std::vector<photo::Record> filter_photos_by_days(std::span<const photo::Record> records,
                                                 const std::set<std::string>& days);

// Deep copies, in order, of the records that are photos of a review: all but those that gave no
// picture, which the page names apart and which no group, day or figure holds.
std::vector<photo::Record> readable_records(std::span<const photo::Record> records);

// Holds the ScanState lock for its whole run, model loading and embeddings included.
ScanResult regroup_job(std::uint32_t threshold, const std::optional<std::vector<std::string>>& days,
                       bool with_photos, Env& env);

// The answer's JSON: {"photos", "groups", "reclaimable_bytes", "total_files"}, photos as the
// scan writes them.
json scan_result_json(const ScanResult& result);

}  // namespace pelvor::grouping
