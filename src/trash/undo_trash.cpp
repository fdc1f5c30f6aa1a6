#include <unordered_set>

#include "session/env.hpp"
#include "trash/batch.hpp"
#include "trash/commands.hpp"
#include "trash/record_places.hpp"
#include "trash/trash_folder.hpp"
#include "util/system_error.hpp"
#include "util/temporaries.hpp"

namespace pelvor::trash {

CommandResult undo_trash_command(const std::string& batch_id, Env& env) {
    if (job_at_work(env)) return std::unexpected(std::string(kJobBusy));
    const auto trash = trash_dir(env.folders);
    if (!trash) return std::unexpected(trash.error());
    if (!is_valid_batch_id(batch_id)) return std::unexpected(std::string("invalid batch id"));
    const auto folder = *trash / batch_id;
    const auto lock = BatchLock::take(folder);
    if (!lock) return std::unexpected(util::system_error_text(lock.error()));
    const auto entries = read_batch_manifest(*lock);
    if (!entries) return std::unexpected(entries.error());
    // A copy that a killed move left half done is of no use to anyone.
    util::remove_stale_temporaries(lock->fd());

    const auto back = put_back(*lock, *entries);
    // What could not return stays a smaller batch that can be put back later. Should its smaller
    // list not be written, the photos are where they are all the same: the next put-back works
    // from where they are.
    (void)settle_batch(*lock, back.left);
    {
        std::lock_guard guard(env.scan.mutex);
        note_put_back(env.scan, back);
        if (back.left.empty()) {
            return_from_batch(env.scan, batch_id);
        } else {
            const std::unordered_set<std::string_view> returned(back.returned.begin(), back.returned.end());
            return_from_batch(env.scan, batch_id, &returned);
        }
    }
    tidy_trash(*trash);
    // The photos that were in the trash, all of them back now: after a crash, those that never
    // left home are not counted, just as the list did not show them.
    if (back.left.empty()) return json(back.moved);

    // What stayed, for the page to tell in the user's words: each photo with the reason's word,
    // and the system's message where it gave one.
    json stayed = json::array();
    for (const auto& s : back.stayed) {
        json one = {{"path", s.original}, {"reason", stay_word(s.reason)}};
        if (!s.detail.empty()) one["detail"] = s.detail;
        stayed.push_back(std::move(one));
    }
    return std::unexpected(std::string(kNotPutBack) +
                           stayed.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace pelvor::trash
