#include "trash/listing.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>

#include "platform/path_text.hpp"
#include "session/env.hpp"
#include "trash/batch.hpp"
#include "trash/commands.hpp"
#include "trash/trash_folder.hpp"
#include "util/file_ops.hpp"
#include "util/sweeper.hpp"
#include "util/system_error.hpp"
#include "util/temporaries.hpp"

namespace pelvor::trash {

std::vector<TrashBatch> list_trash_batches(const std::filesystem::path& trash) {
    std::vector<TrashBatch> batches;
    // The trash folder and each batch are opened as folders, never through a link: a link in
    // their place leads to someone else's folder, whose files are no batch of ours.
    const auto trash_fd = open_trash_folder(trash);
    if (!trash_fd) return batches;
    const auto mounts = util::MountTable::read();
    // A listing error ends the listing: the batches read so far are listed.
    for (const auto& name : names_in_folder(trash_fd->get()).value_or(std::vector<std::string>())) {
        // A batch that an emptying has taken out of the list (and a killed one left half
        // deleted) is no batch any more; the tidying of the trash finishes it.
        if (util::is_temporary_name(name)) continue;
        const auto held = open_batch_folder(trash_fd->get(), name);
        if (!held) continue;  // not a folder, a link, or gone
        const auto folder = trash / name;
        auto entries = read_manifest_file(held->get());
        if (!entries) continue;

        TrashBatch batch;
        batch.batch_id = platform::path_text(folder.filename());
        batch.when = batch_when(batch.batch_id);
        batch.folder = folder;
        std::size_t at_home = 0;
        for (auto& entry : *entries) {
            // An entry that does not name a file of this batch is not shown as one.
            if (entry_problem(entry)) continue;
            TrashedPhoto photo;
            const auto stored = folder / entry.stored;
            std::error_code size_error;
            const auto size = std::filesystem::file_size(stored, size_error);
            // A photo that a crash kept from moving, or that is back already, is not in the
            // trash: the manifest is written before the moves and rewritten after them. (On a
            // share, whose place is not looked at, one the batch does not hold is not shown.)
            if (size_error && entry_place(held->get(), entry, mounts) == EntryPlace::Home) {
                ++at_home;
                continue;
            }
            photo.stored_path = platform::path_text(stored);
            photo.preview = entry.preview ? *entry.preview : photo.stored_path;
            photo.name = platform::last_component(entry.original).value_or("");
            photo.original = std::move(entry.original);
            photo.size = size_error ? 0 : size;
            batch.bytes += photo.size;
            batch.photos.push_back(std::move(photo));
        }
        // A batch none of whose photos ever left home holds nothing to show.
        if (at_home > 0 && at_home == entries->size()) continue;
        batches.push_back(std::move(batch));
    }
    std::stable_sort(batches.begin(), batches.end(),
                     [](const TrashBatch& a, const TrashBatch& b) { return a.when > b.when; });
    return batches;
}

json batches_json(const std::vector<TrashBatch>& batches) {
    json out = json::array();
    for (const auto& batch : batches) {
        json photos = json::array();
        for (const auto& p : batch.photos) {
            json photo = json::object();
            photo["stored_path"] = p.stored_path;
            photo["preview"] = p.preview;
            photo["original"] = p.original;
            photo["name"] = p.name;
            photo["size"] = p.size;
            photos.push_back(std::move(photo));
        }
        json b = json::object();
        b["batch_id"] = batch.batch_id;
        b["when"] = batch.when;
        b["photos"] = std::move(photos);
        b["bytes"] = batch.bytes;
        out.push_back(std::move(b));
    }
    return out;
}

namespace {

// A batch leaves the list at one stroke: renamed to a temporary name first, then removed. A
// crash in between leaves a stale temporary folder that the next tidying removes, never a batch
// with some of its photos deleted and the rest hidden.
std::expected<void, std::string> remove_batch(const std::filesystem::path& folder) {
    const auto lock = BatchLock::take(folder);
    if (!lock) return std::unexpected(util::system_error_text(lock.error()));
    // By name in the trash folder held open: what is renamed and deleted is the batch found there.
    const int held = lock->trash_fd();
    const auto doomed = util::temporary_name();
    if (auto renamed = util::rename_keeping_target_at(held, lock->name(), held, doomed); !renamed)
        return std::unexpected(util::system_error_text(renamed.error()));
    auto removed = util::remove_tree_at(held, doomed);
    if (removed) return {};
    // What is left stays listed, for the next emptying.
    (void)util::rename_keeping_target_at(held, doomed, held, lock->name());
    return std::unexpected(util::system_error_text(removed.error()));
}

// Whether a photo's file in the trash has gone: only a look that finds no such name says so.
bool stored_file_gone(const std::string& stored_path) {
    struct stat st {};
    return ::lstat(stored_path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

CommandResult list_trash_command(Env& env) {
    const auto trash = trash_dir(env.folders);
    if (!trash) return std::unexpected(trash.error());
    return batches_json(list_trash_batches(*trash));
}

CommandResult empty_trash_command(Env& env) {
    if (job_at_work(env)) return std::unexpected(std::string(kJobBusy));
    const auto trash = trash_dir(env.folders);
    if (!trash) return std::unexpected(trash.error());
    const auto batches = list_trash_batches(*trash);
    std::uint64_t total = 0;
    for (const auto& batch : batches) total += batch.bytes;
    std::set<std::filesystem::path> homes;
    std::vector<std::string> removed_ids;
    std::optional<std::string> failure;
    std::size_t gone_photos = 0;
    std::uint64_t gone_bytes = 0;
    for (const auto& batch : batches) {
        auto removed = remove_batch(batch.folder);
        // The batch it stopped at may have lost some of its files, or left the list whole (its
        // temporary name could not be given back, and the tidying finishes it).
        for (const auto& photo : batch.photos) {
            if (!removed && !stored_file_gone(photo.stored_path)) continue;
            ++gone_photos;
            gone_bytes += photo.size;
            homes.insert(std::filesystem::path(photo.original).parent_path());
        }
        if (!removed) {
            failure = removed.error();
            break;
        }
        removed_ids.push_back(batch.batch_id);
    }
    // What a killed put-back of these photos left half copied beside their old places goes too;
    // off the command's way, as a photo's folder may be a share that no longer answers.
    for (const auto& home : homes) util::sweep_later(home);
    tidy_trash(*trash);
    {
        // Once the trash is empty no record waits for a put-back; after a failure, those of the
        // batches left still do.
        std::lock_guard lock(env.scan.mutex);
        if (!failure) env.scan.trash_batches.clear();
        for (const auto& id : removed_ids) env.scan.trash_batches.erase(id);
    }
    if (!failure) return json(total);
    if (gone_photos == 0) return std::unexpected(*failure);
    const json told = {{"error", *failure}, {"photos", gone_photos}, {"bytes", gone_bytes}};
    return std::unexpected(std::string(kPartlyEmptied) +
                           told.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace pelvor::trash
