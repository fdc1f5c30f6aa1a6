#pragma once

#include <string>
#include <vector>

#include "session/env.hpp"
#include "util/command.hpp"

namespace pelvor::scan {

// Task commands run on a task thread and may block.
CommandResult scan_folder_command(const std::vector<std::string>& paths, Env& env);
CommandResult download_offline_command(Env& env);
// Sync commands.
CommandResult offline_set_command(Env& env);
CommandResult include_photos_in_scan_command(const std::string& library_path,
                                             const std::vector<std::string>& only_dates, Env& env);

}  // namespace pelvor::scan
