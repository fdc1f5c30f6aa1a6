// The scan of one or more folders: root checks, walk, cloud-only split, hashing, analysis, cache
// rewrite and the replacement of the scan's records.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "scan/analysis_phase.hpp"
#include "session/env.hpp"

namespace pelvor::scan {

// The error of a scan that was stopped.
inline constexpr std::string_view kCancelled = "cancelled";

// Answers the number of photos, or "not a directory", "library" or "cancelled". `probe`, when
// given, learns what the analysis did.
std::expected<std::uint64_t, std::string> scan_job(Env& env, const std::vector<std::string>& paths,
                                                   AnalysisProbe* probe = nullptr);

}  // namespace pelvor::scan
