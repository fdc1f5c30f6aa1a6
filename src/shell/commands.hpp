// The shell's own small commands.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "session/scan_state.hpp"
#include "shell/state.hpp"
#include "util/command.hpp"

namespace pelvor::shell {

// Sets the stop request; answers null.
CommandResult cancel_scan_command(Cancel& cancel);

// The setup step: stores the first argument (after the program) that names an existing
// "*.pelvor" file in pending, exactly as written.
void take_project_from_args(const std::vector<std::string>& args, PendingOpen& pending);
// Answers the waiting project path once, then null.
CommandResult take_pending_project_command(PendingOpen& pending);

// Opens the paths with another application and does not wait for it: a desktop entry (an id
// from the application chooser, or a .desktop file) as the desktop would, any other name as a
// program started with one argument per path.
CommandResult share_to_app_command(const std::string& app_path, const std::vector<std::string>& paths);
// The user's Pictures folder as text, or null.
CommandResult default_photos_library_path_command();

// Bytes and files directly inside "previews" and "scans" of the local data folder.
CommandResult cache_usage_command(const platform::Folders& folders);
// Deletes those files; answers the usage measured before.
CommandResult clear_cache_command(const platform::Folders& folders);

CommandResult app_version_command();
// Opens the product's review page with the desktop's default handler.
CommandResult open_review_command();

}  // namespace pelvor::shell
