#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/env.hpp"
#include "util/command.hpp"

namespace pelvor::grouping {

CommandResult days_command(Env& env);
// Task command: holds the ScanState lock for its whole job. With `list_id`, an answer with its
// photos is kept under that number; an answer without them, asked with the number of the list
// kept, names the photos it considers by their places in that list ("places": runs of
// [start, length]) and gives their blur verdicts ("blur_verdicts": [[position, verdict], ...]),
// unless one of them is not in the list. Every answer names the review it was made from
// ("review"). The first regroup of a review that a scan or a project opening installed belongs to
// that job: its progress events carry the job's number.
CommandResult regroup_command(std::uint32_t threshold, const std::optional<std::vector<std::string>>& days,
                              bool with_photos, std::optional<std::uint32_t> list_id, Env& env);
CommandResult photos_days_command(const std::string& library_path, const std::vector<std::string>& only_dates,
                                  Env& env);
CommandResult photos_day_detail_command(const std::string& library_path, const std::string& date, Env& env);

}  // namespace pelvor::grouping
