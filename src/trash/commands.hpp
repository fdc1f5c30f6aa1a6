#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session/env.hpp"
#include "util/command.hpp"

namespace pelvor::trash {

// Trashing, putting back and emptying answer `kJobBusy` while a scan or a project opening is at
// its work: the photos they move would change under it (found by the walk, gone by the analysis),
// and the records they move would be replaced when it ends.
inline bool job_at_work(const Env& env) { return env.jobs && env.jobs->at_work(); }

CommandResult trash_photos_command(const std::vector<std::string>& paths, Env& env);
// The start of the answer of a failed trashing after which photos that had already moved could
// not go back, or that kept new versions of photos beside them; a JSON object follows: "error"
// (the failure, as a trashing that put everything back answers it), "batch_id" (the batch that
// holds them now, empty when all went back), "in_trash" (one {"path", "reason", "detail"?} per
// photo, as `kNotPutBack` lists them) and "kept_aside" (one {"path", "kept_as"} per version).
inline constexpr std::string_view kLeftInTrash = "left_in_trash:";
CommandResult list_trash_command(Env& env);
// An emptying answers the bytes it freed. The start of the answer of one that failed after it had
// deleted photos for good; a JSON object follows: "error" (the failure), "photos" and "bytes"
// (what went for good). An emptying that fails before any photo went answers its error alone.
inline constexpr std::string_view kPartlyEmptied = "partly_emptied:";
CommandResult empty_trash_command(Env& env);
// The start of the answer of a put-back after which photos stayed in the trash; a JSON list
// follows, one {"path", "reason", "detail"?} per photo, "reason" a word of `stay_word` and
// "detail" the system's message where it gave one.
inline constexpr std::string_view kNotPutBack = "not_put_back:";
CommandResult undo_trash_command(const std::string& batch_id, Env& env);

}  // namespace pelvor::trash
