// The shell's own small commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "session/env.hpp"
#include "session/scan_state.hpp"
#include "shell/state.hpp"
#include "util/command.hpp"

namespace pelvor::shell {

// Runs `work` as a job of `kind` on `subject` (a scan's folders, a project's file), with the job's
// events, unless another job runs: then answers kJobBusy at once and does nothing. Notes how the
// job ended: done (with the review it installed and, for a project, its answer), failed or stopped;
// a job done ends with the first regroup of its review.
CommandResult run_job(Env& env, JobKind kind, std::vector<std::string> subject,
                      const std::function<CommandResult(Env&)>& work);
// {"running": the job that runs with its phase and counts, or null; "review": the number of the
// review held; "last": how the last job ended, or null}. With `until`, answers once job `until`
// no longer runs.
CommandResult job_status_command(Jobs& jobs, std::optional<std::uint32_t> until);
// Keeps a move's or a put-back's answer (`asked`: its paths, or its batch id) until a page takes
// it; answers `result` as it is.
CommandResult keep_trash_answer(Jobs& jobs, TrashAnswer::Act act, json asked, CommandResult result);
// The answer kept, once: {"act": "move", "paths", "answer" or "error"} or {"act": "put_back",
// "batch_id", "answer" or "error"}; then null until the next move or put-back.
CommandResult take_trash_answer_command(Jobs& jobs);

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
// Opens the product's review page with the desktop's default handler, waiting up to `wait` for the
// opener to say how it went: one that ends with a failure is an error, one still at work by then
// has opened the page.
CommandResult open_review_command(std::chrono::milliseconds wait = std::chrono::seconds(2));

}  // namespace pelvor::shell
