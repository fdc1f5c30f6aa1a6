#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "photo/file_age.hpp"
#include "platform/path_text.hpp"
#include "scan/walk.hpp"
#include "trash/batch.hpp"
#include "trash/commands.hpp"
#include "trash/record_places.hpp"
#include "trash/trash_folder.hpp"
#include "util/file_faults.hpp"
#include "util/file_move.hpp"
#include "util/file_ops.hpp"
#include "util/folder_fd.hpp"
#include "util/system_error.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::trash {
namespace {

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Why a photo stays where it is, in a word the page tells the user about: its record says it is
// not on this computer (whatever file now has its path is not that photo), or the path names no
// file, or not a regular file at a full path (only a full path can be put back, and a folder would
// take a whole tree into the batch), or one of the program's own files (its cache, a preview, a
// batch of the trash), or the file cannot be looked at, or it is another file than the one its
// record describes (overwritten since the scan, or saved over or into while it was moved).
enum class Refusal { Missing, Gone, NotAFile, NotAPhoto, Unreadable, Changed };

std::string_view refusal_word(Refusal r) {
    switch (r) {
        case Refusal::Missing:
            return "missing";
        case Refusal::Gone:
            return "gone";
        case Refusal::NotAFile:
            return "not_a_file";
        case Refusal::NotAPhoto:
            return "not_a_photo";
        case Refusal::Unreadable:
            return "unreadable";
        case Refusal::Changed:
            return "changed";
    }
    return "unreadable";
}

// What the program knows of the file of a wanted path that records hold: what its records
// describe, the file as the program last saw it (none for records made by hand), and the digest of
// its bytes when a scan or a project holds one. A path without a record is not here.
struct KnownFile {
    std::vector<RecordedFile> recorded;
    std::optional<util::SeenFile> seen;
    std::optional<util::Sha256Digest> digest;
};
using KnownFiles = std::unordered_map<std::string_view, KnownFile>;

// Whether the file is the one reviewed: of the size and whole-second modification time a record
// describes (the rule by which a scan reuses what it measured), and of the size and both times, to
// the nanosecond, that the program last saw. A save that keeps the size and puts the time back
// still moves the change time.
bool as_known(const struct stat& st, const KnownFile& known) {
    if (known.seen && util::seen_of(st) != *known.seen) return false;
    const std::int64_t modified = photo::recorded_age(st);
    return std::any_of(known.recorded.begin(), known.recorded.end(), [&](const RecordedFile& file) {
        return file.size == static_cast<std::uint64_t>(st.st_size) &&
               (!file.modified || *file.modified == modified);
    });
}

// What the move of one photo is to find once it has opened the file: the very file the trash's
// first look found, as it was then (which, for a path with a record, was the file reviewed).
util::SourceCheck expected_file(const struct stat& first) {
    return [first](const struct stat& opened) { return util::as_seen(opened, first); };
}

// The program's own files: whatever lies in its data, cache or settings folders, which a scan
// never enters, by the same rule (folders known by identity, whatever the spelling of the path).
// The originals an import restores into its own folder are the user's photos, as they are there.
class OwnFiles {
public:
    explicit OwnFiles(const platform::Folders& folders) : rule_(scan::WalkRule::of(folders)) {}

    bool holds(const std::string& path) {
        const auto slash = path.rfind('/');
        const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
        const auto [known, added] = by_folder_.try_emplace(folder, false);
        if (added) {
            // A folder that cannot be looked into is judged as it was before: not ours.
            util::UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            known->second = fd.get() >= 0 && rule_.visit_root(fd.get()) != scan::WalkRule::Visit::Walk;
        }
        return known->second;
    }

private:
    scan::WalkRule rule_;
    std::unordered_map<std::string, bool> by_folder_;  // most paths of one request share a few folders
};

// Why a photo stays; none when it moves, with `st` its file as it was looked at.
std::optional<Refusal> refusal(const std::string& path, const KnownFiles& known,
                               std::unordered_set<std::string_view>& seen, OwnFiles& own, struct stat& st) {
    if (!path.starts_with('/') || path.find('\0') != std::string::npos) return Refusal::NotAFile;
    // The second of two equal paths finds its file gone, as its move would.
    if (!seen.insert(path).second) return Refusal::Gone;
    if (util::look_at(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Refusal::Gone : Refusal::Unreadable;
    if (!S_ISREG(st.st_mode)) return Refusal::NotAFile;
    if (own.holds(path)) return Refusal::NotAPhoto;
    if (const auto it = known.find(path); it != known.end() && !as_known(st, it->second))
        return Refusal::Changed;
    return std::nullopt;
}

// A new batch folder of its own, locked: named by the time, and by the next free millisecond
// when a batch of the same millisecond already holds that name.
std::expected<std::pair<std::string, BatchLock>, std::string> make_batch_folder(
    const std::filesystem::path& trash) {
    if (auto made = util::make_folders(trash); !made)
        return std::unexpected(util::system_error_text(made.error()));
    const std::lock_guard making(batch_making_mutex());
    std::int64_t id = now_ms();
    for (int attempt = 0; attempt < 10000; ++attempt, ++id) {
        const auto name = std::to_string(id);
        const auto folder = trash / name;
        if (auto made = util::make_folder(folder); !made) {
            if (made.error().value() == EEXIST) continue;
            return std::unexpected(util::system_error_text(made.error()));
        }
        auto lock = BatchLock::take(folder);
        // The new folder's name is on the disk before anything is written into it.
        const util::FileResult<void> ready = lock ? util::sync_folder(trash) : std::unexpected(lock.error());
        if (!ready) {
            (void)util::remove_folder(folder);
            return std::unexpected(util::system_error_text(ready.error()));
        }
        return std::pair{name, std::move(*lock)};
    }
    return std::unexpected(util::system_error_text(EEXIST));
}

// Puts back what a failed trashing moved. A photo that cannot return stays in the batch, listed
// with its record kept under the batch, so that it can still be put back later; the answer then
// names those photos and their batch beside the failure, for the page to offer their Undo, and
// the new versions that were kept under a new name beside their photo (`kept_aside`). When every
// photo went back but such versions were kept, the answer names them all the same, with no batch.
std::string roll_back(Env& env, const BatchLock& batch, const std::string& batch_id,
                      const std::vector<ManifestEntry>& planned, std::string error,
                      const std::vector<std::pair<std::string, std::string>>& kept_aside = {}) {
    const auto back = put_back(batch, planned);
    const auto settled = settle_batch(batch, back.left);
    if (!settled)
        error += "; the list of the photos kept in " + platform::path_text(batch.path()) +
                 " could not be written: " + settled.error();
    {
        std::lock_guard lock(env.scan.mutex);
        note_put_back(env.scan, back);
    }
    if (back.left.empty() && kept_aside.empty()) return error;
    if (!back.left.empty()) {
        std::unordered_set<std::string_view> kept;
        for (const auto& entry : back.left) kept.insert(entry.original);
        std::lock_guard lock(env.scan.mutex);
        take_into_batch(env.scan, batch_id, kept);
    }
    json in_trash = json::array();
    for (const auto& stayed : back.stayed) {
        json one = {{"path", stayed.original}, {"reason", stay_word(stayed.reason)}};
        if (!stayed.detail.empty()) one["detail"] = stayed.detail;
        in_trash.push_back(std::move(one));
    }
    json answer = {{"error", error},
                   {"batch_id", back.left.empty() ? std::string() : batch_id},
                   {"in_trash", std::move(in_trash)}};
    if (!kept_aside.empty()) {
        json& kept = answer["kept_aside"] = json::array();
        for (const auto& [path, kept_as] : kept_aside) kept.push_back({{"path", path}, {"kept_as", kept_as}});
    }
    return std::string(kLeftInTrash) + answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Photos refused because no file of theirs stands at their path any more (gone, or a folder, a
// link or one of the program's own files there now) are, from now on, photos not on this
// computer, as a reopened project's photo that was not found: never offered again, and never the
// one a group keeps, until a scan reads their folder anew. A photo whose file is there but
// differs from what was scanned is still here: it stays as it is, and each move refuses it again
// until a scan has read it anew. A path that moves all the same (given twice) keeps its photo.
void mark_vanished(Env& env, std::unordered_set<std::string_view> vanished) {
    if (vanished.empty()) return;
    std::lock_guard lock(env.scan.mutex);
    for (auto& record : env.scan.records)
        if (vanished.contains(record.photo.path)) record.photo.missing = true;
}

// The size and the number of names of a regular file that a batch holds under a stored name, as
// its manifest notes them.
void note_file(const struct stat& st, ManifestEntry& entry) {
    if (!S_ISREG(st.st_mode)) return;
    entry.size = static_cast<std::uint64_t>(st.st_size);
    entry.links = static_cast<std::uint64_t>(st.st_nlink);
}

// The photo's own times as it was looked at before it moved, which it gets back at its place.
void note_times(const struct stat& st, ManifestEntry& entry) {
    entry.modified = EntryTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    entry.accessed = EntryTime{st.st_atim.tv_sec, st.st_atim.tv_nsec};
}

// The same, read from the file; none when it cannot be looked at.
void note_stored_file(const std::filesystem::path& file, ManifestEntry& entry) {
    struct stat st {};
    if (util::look_at(AT_FDCWD, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) note_file(st, entry);
}

}  // namespace

CommandResult trash_photos_command(const std::vector<std::string>& paths, Env& env) {
    if (job_at_work(env)) return std::unexpected(std::string(kJobBusy));
    const std::unordered_set<std::string_view> wanted(paths.begin(), paths.end());
    std::unordered_map<std::string_view, std::string> previews;
    // Paths that only records of photos not on this computer hold.
    std::unordered_set<std::string_view> absent;
    KnownFiles known;
    {
        std::lock_guard lock(env.scan.mutex);
        for (const auto& record : env.scan.records) {
            const auto& p = record.photo;
            const auto it = wanted.find(p.path);
            if (it == wanted.end()) continue;
            if (p.library) return std::unexpected(std::string("library_photo"));
            if (p.missing) {
                absent.insert(*it);
                continue;
            }
            auto& file = known[*it];
            const auto found = env.scan.found_files.find(p.path);
            file.recorded.push_back(
                found != env.scan.found_files.end() ? found->second : RecordedFile{p.size, record.modified});
            if (!file.seen)
                if (const auto seen = env.scan.seen_files.find(p.path); seen != env.scan.seen_files.end())
                    file.seen = seen->second;
            if (!file.digest && record.sha) file.digest = util::digest_from_hex(*record.sha);
            if (p.preview != p.path) previews.try_emplace(*it, p.preview);
        }
        std::erase_if(absent, [&](std::string_view path) { return known.contains(path); });
    }

    const auto trash = trash_dir(env.folders);
    if (!trash) return std::unexpected(trash.error());

    // What stays, and why, by place in the request; the rest moves.
    std::map<std::size_t, Refusal> refused;
    std::vector<std::size_t> moving;
    std::vector<struct stat> moving_files;  // each moving photo's file as it was looked at
    std::unordered_set<std::string_view> seen;
    OwnFiles own(env.folders);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        struct stat st {};
        auto why = absent.contains(paths[i]) ? std::optional(Refusal::Missing)
                                             : refusal(paths[i], known, seen, own, st);
        if (why) {
            refused.emplace(i, *why);
        } else {
            moving.push_back(i);
            moving_files.push_back(st);
        }
    }
    // Versions of photos that a failed move left under a new visible name beside their place, and
    // the photos whose dates the trash's file system did not keep: a photo that moves takes its
    // dates onto the disk that holds the trash, which is the one to refuse them.
    std::vector<std::pair<std::string, std::string>> kept_aside;
    std::vector<std::string> dates_not_kept;
    const auto answer = [&](const std::string& batch_id, std::size_t count,
                            std::span<const ManifestEntry> moved) {
        // Only a photo whose file is no longer at its path has gone (a changed file is still the
        // photo's, though not the one reviewed); a path given twice whose first copy moved keeps
        // its photo.
        std::unordered_set<std::string_view> vanished;
        for (const auto& [i, why] : refused)
            if (why == Refusal::Gone || why == Refusal::NotAFile || why == Refusal::NotAPhoto)
                vanished.insert(paths[i]);
        for (const auto& entry : moved) vanished.erase(entry.original);
        mark_vanished(env, std::move(vanished));
        json out = json::object();
        out["batch_id"] = batch_id;
        out["count"] = count;
        json& list = out["refused"] = json::array();
        for (const auto& [i, why] : refused)
            list.push_back({{"path", paths[i]}, {"reason", refusal_word(why)}});
        if (!kept_aside.empty()) {
            json& kept = out["kept_aside"] = json::array();
            for (const auto& [path, kept_as] : kept_aside)
                kept.push_back({{"path", path}, {"kept_as", kept_as}});
        }
        if (!dates_not_kept.empty()) {
            out["dates_not_kept"] = dates_not_kept;
            out["dates_not_kept_on"] = "trash";
        }
        return out;
    };
    // Nothing to move makes no batch: an empty id tells the page there is nothing to put back.
    if (moving.empty()) return answer("", 0, {});

    tidy_trash(*trash);
    auto made = make_batch_folder(*trash);
    if (!made) return std::unexpected(made.error());
    const auto& [batch_id, batch_lock] = *made;
    const auto folder = *trash / batch_id;

    // Every planned move is on the disk before the first photo leaves its folder: whatever
    // instant a crash picks, each photo is at its place or in a batch that lists it.
    // The longest name the batch folder's file system takes (NAME_MAX on most).
    const long name_max = ::fpathconf(batch_lock.fd(), _PC_NAME_MAX);
    const auto longest = static_cast<std::size_t>(name_max > 0 ? name_max : NAME_MAX);
    std::vector<ManifestEntry> planned;
    planned.reserve(moving.size());
    for (std::size_t k = 0; k < moving.size(); ++k) {
        const std::string& path = paths[moving[k]];
        const auto preview = previews.find(path);
        planned.push_back({path, stored_name(k, platform::last_component(path).value_or(""), longest),
                           preview == previews.end() ? std::nullopt : std::optional(preview->second)});
        note_file(moving_files[k], planned.back());
        note_times(moving_files[k], planned.back());
    }
    if (auto written = write_batch_manifest(batch_lock, planned); !written) {
        settle_batch(batch_lock, {});
        return std::unexpected(written.error());
    }

    std::vector<ManifestEntry> moved;
    moved.reserve(planned.size());
    for (std::size_t k = 0; k < planned.size(); ++k) {
        // Each photo is compared with what was reviewed at its own turn, once its move has opened
        // it: a long batch gives an editor time to save a new version over the last photos.
        const std::string& path = planned[k].original;
        util::MoveNotes notes;
        // Where the move reads the bytes anyway (into another file system), they must be those a
        // scan or a project took the digest of. A rename reads nothing: what is left open there is
        // a file system that moves no time on a write (a FAT card through FUSE), for a photo whose
        // size no other photo shares, so that no digest of it was taken: its size alone tells.
        util::KnownContent content;
        if (const auto it = known.find(path); it != known.end()) content.digest = it->second.digest;
        auto done = util::move_file(path, folder / planned[k].stored, expected_file(moving_files[k]), &notes,
                                    content);
        if (notes.kept_as) kept_aside.emplace_back(path, notes.kept_as->string());
        if (done) {
            moved.push_back(planned[k]);
            if (notes.times_lost) dates_not_kept.push_back(path);
            continue;
        }
        // Saved over or written into since it was reviewed, or while it was moved: the new version
        // stays, and so does the photo's record.
        if (util::source_changed(done.error()) && !notes.left) {
            refused.emplace(moving[k], Refusal::Changed);
            continue;
        }
        // Only what this call moved goes back: the photos after this one never left, and this one
        // may have been taken by someone else (another window trashing it too). Its entry stays
        // exactly when it left its place for the batch, whatever a look after that answered.
        std::vector<ManifestEntry> held = moved;
        if (notes.left) held.push_back(planned[k]);
        std::string error = planned[k].original + ": " + util::system_error_text(done.error());
        for (const auto& [original, kept_as] : kept_aside)
            error += "; " + original + " was kept as " + kept_as;
        return std::unexpected(roll_back(env, batch_lock, batch_id, held, std::move(error), kept_aside));
    }
    // The moves themselves are on the disk before the trashing counts as done.
    if (auto flushed = util::sync_folder(batch_lock.fd()); !flushed)
        return std::unexpected(
            roll_back(env, batch_lock, batch_id, moved, util::system_error_text(flushed.error())));
    if (moved.empty()) {
        settle_batch(batch_lock, {});
        return answer("", 0, {});
    }
    // The list notes each file as the batch now holds it (one written to in place while it moved
    // has another size), and drops what stayed home. Should it keep them, they are at home, where
    // a list of the batch does not show them and a put-back passes them over.
    bool noted = moved.size() == planned.size();
    for (auto& entry : moved) {
        const auto before = entry;
        note_stored_file(folder / entry.stored, entry);
        noted = noted && entry == before;
    }
    if (!noted) (void)write_batch_manifest(batch_lock, moved);

    {
        std::unordered_set<std::string_view> taken;
        for (const auto& entry : moved) taken.insert(entry.original);
        std::lock_guard lock(env.scan.mutex);
        take_into_batch(env.scan, batch_id, taken);
    }
    return answer(batch_id, moved.size(), moved);
}

}  // namespace pelvor::trash
