#include "trash/batch.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "trash/trash_folder.hpp"
#include "util/file_faults.hpp"
#include "util/file_identity.hpp"
#include "util/file_move.hpp"
#include "util/file_ops.hpp"
#include "util/folder_fd.hpp"
#include "util/staged_file.hpp"
#include "util/system_error.hpp"
#include "util/temporaries.hpp"

namespace pelvor::trash {
namespace {

// How often a long put-back records its progress in the manifest: often enough that a crash
// leaves little to work out from the files, rarely enough that a batch of thousands is not
// written thousands of times.
constexpr auto kManifestRewriteInterval = std::chrono::milliseconds(500);

// Whether a name is there; an error counts as there, so that nothing is judged at home on doubt.
bool present(const std::filesystem::path& path) { return util::name_exists(path).value_or(true); }

// Removes the emptied batch folder from the trash folder it was opened in, only while its name
// still stands for the folder held (a folder put in its place meanwhile is not ours to remove).
void remove_batch_folder(const BatchLock& batch) {
    struct stat held {};
    struct stat named {};
    if (::fstat(batch.fd(), &held) != 0 ||
        ::fstatat(batch.trash_fd(), batch.name().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !util::same_file(held, named))
        return;
    if (util::file_fault_at(util::FileStep::Remove, batch.trash_fd(), batch.name()) != 0) return;
    (void)::unlinkat(batch.trash_fd(), batch.name().c_str(), AT_REMOVEDIR);
}

EntryPlace place_of(bool in_trash, const ManifestEntry& entry) {
    const auto at_home = util::name_exists(entry.original);
    if (in_trash) return at_home.value_or(false) ? EntryPlace::Both : EntryPlace::Trash;
    return at_home.value_or(false) ? EntryPlace::Home : EntryPlace::Lost;
}

}  // namespace

EntryPlace entry_place(const std::filesystem::path& folder, const ManifestEntry& entry) {
    return place_of(present(folder / entry.stored), entry);
}

namespace {

bool in_batch(int folder, const ManifestEntry& entry) {
    struct stat st {};
    return util::look_at(folder, entry.stored.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

}  // namespace

EntryPlace entry_place(int folder, const ManifestEntry& entry) {
    return place_of(in_batch(folder, entry), entry);
}

EntryPlace entry_place(int folder, const ManifestEntry& entry, const util::MountTable& mounts) {
    const bool in_trash = in_batch(folder, entry);
    if (!mounts.on_network(entry.original)) return place_of(in_trash, entry);
    return in_trash ? EntryPlace::Trash : EntryPlace::Home;
}

namespace {

// The batch folders that threads of this process hold, by identity. The lock on a folder is
// taken by open file, so two threads of one process would refuse each other like two processes;
// here one waits for the other instead.
struct HeldBatches {
    std::mutex mutex;
    std::condition_variable released;
    std::vector<std::pair<dev_t, ino_t>> held;

    static HeldBatches& get() {
        static auto* h = new HeldBatches;  // a batch may still be held when the process ends
        return *h;
    }
    bool holds(dev_t device, ino_t inode) const {
        return std::find(held.begin(), held.end(), std::pair{device, inode}) != held.end();
    }
    void release(dev_t device, ino_t inode) {
        {
            std::lock_guard lock(mutex);
            std::erase(held, std::pair{device, inode});
        }
        released.notify_all();
    }
};

}  // namespace

util::FileResult<BatchLock> BatchLock::take(const std::filesystem::path& folder, InProcess in_process) {
    // The trash folder as its listing opens it: its own last part never through a link.
    const auto trash = folder.parent_path();
    const auto app_data = trash.has_parent_path() ? trash.parent_path() : std::filesystem::path(".");
    auto above = util::open_folder(app_data);
    if (!above) return std::unexpected(above.error());
    auto trash_fd = util::open_folder_below(above->get(), trash.filename().native(), false);
    if (!trash_fd) return std::unexpected(trash_fd.error());
    const std::string name = folder.filename().native();
    auto fd = util::open_folder_below(trash_fd->get(), name, false);
    if (!fd) return std::unexpected(fd.error());
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return util::last_file_error();

    auto& batches = HeldBatches::get();
    {
        std::unique_lock lock(batches.mutex);
        if (batches.holds(st.st_dev, st.st_ino)) {
            if (in_process == InProcess::Skip) return util::file_error(EWOULDBLOCK);
            batches.released.wait(lock, [&] { return !batches.holds(st.st_dev, st.st_ino); });
        }
        batches.held.emplace_back(st.st_dev, st.st_ino);
    }
    BatchLock taken(std::move(*trash_fd), std::move(*fd), folder, st.st_dev, st.st_ino);
    if (::flock(taken.fd(), LOCK_EX | LOCK_NB) != 0) return util::last_file_error();
    // The holder it waited for may have removed the folder (an emptied batch).
    struct stat named {};
    if (::fstatat(taken.trash_fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !util::same_file(named, st))
        return util::file_error(ENOENT);
    return taken;
}

BatchLock::BatchLock(BatchLock&& other) noexcept
    : trash_(std::move(other.trash_)),
      fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      name_(std::move(other.name_)),
      device_(other.device_),
      inode_(other.inode_),
      held_(std::exchange(other.held_, false)) {}

BatchLock::~BatchLock() {
    // The folder's own lock goes with its descriptor; then a waiting thread may take it.
    fd_.reset();
    if (held_) HeldBatches::get().release(device_, inode_);
}

std::expected<std::vector<ManifestEntry>, std::string> read_batch_manifest(const BatchLock& batch) {
    return read_manifest_file(batch.fd());
}

std::expected<void, std::string> write_batch_manifest(const BatchLock& batch,
                                                      const std::vector<ManifestEntry>& entries) {
    const auto written = [&]() -> util::FileResult<void> {
        auto staged = util::StagedFile::create(batch.fd());
        if (!staged) return std::unexpected(staged.error());
        if (auto r = staged->write(write_trash_manifest(entries)); !r) return r;
        if (auto r = staged->finish(); !r) return r;
        return staged->install(kManifestName, util::AtTarget::Replace, util::FolderFlush::Required);
    }();
    if (!written) return std::unexpected(util::system_error_text(written.error()));
    return {};
}

std::string_view stay_word(StayReason reason) {
    switch (reason) {
        case StayReason::Occupied:
            return "occupied";
        case StayReason::NotAsStored:
            return "not_as_stored";
        case StayReason::Lost:
            return "lost";
        case StayReason::NoSpace:
            return "no_space";
        case StayReason::NoFolder:
            return "no_folder";
        case StayReason::Failed:
            return "failed";
    }
    return "failed";
}

namespace {

// The batch's file of an entry as it was found before it moves.
struct StoredFile {
    std::uint64_t size = 0;
};

StayReason reason_of(int error) {
    return error == ENOSPC || error == EDQUOT ? StayReason::NoSpace : StayReason::Failed;
}

// Whether the batch still holds, under the entry's name, the file it stored: a regular file of
// the size noted when it came in, with no more names than it had then (a hard link to another
// file is not the photo, whatever its bytes). Older batches noted neither: any regular file goes
// back, since a photo that had another name when it came in (a backup made with hard links) would
// otherwise never leave the trash.
std::expected<StoredFile, Stayed> as_stored(int folder, const ManifestEntry& entry) {
    struct stat st {};
    if (util::look_at(folder, entry.stored.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT) return std::unexpected(Stayed{entry.original, StayReason::Lost, {}});
        return std::unexpected(Stayed{entry.original, reason_of(error), util::system_error_text(error)});
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (!S_ISREG(st.st_mode) || (entry.links && st.st_nlink > *entry.links) ||
        (entry.size && size != *entry.size))
        return std::unexpected(Stayed{entry.original, StayReason::NotAsStored, {}});
    return StoredFile{size};
}

// What now stands at the photo's place, when it is what was checked in the batch: a regular file
// of its size, whether renamed there or copied from another file system.
std::optional<struct stat> arrived(const std::filesystem::path& original, const StoredFile& checked) {
    struct stat st {};
    if (util::look_at(AT_FDCWD, original.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) == checked.size)
        return st;
    return std::nullopt;
}

// The photo's own times, as the manifest kept them; none from an older batch.
std::optional<util::FileTimes> kept_times(const ManifestEntry& entry) {
    if (!entry.modified) return std::nullopt;
    const auto time = [](const EntryTime& t) { return timespec{t.seconds, t.nanos}; };
    return util::FileTimes{entry.accessed ? time(*entry.accessed) : timespec{0, UTIME_OMIT},
                           time(*entry.modified)};
}

// Gives the photo under both names, at home, its own times: those the manifest kept, or from an
// older batch those of the batch copy, which the move set from the photo's. Only a time that
// differs is set. The photo's place kept that time before it moved, so it keeps it again; only a
// file system that refuses times would not, and the put-back is not undone for that.
util::FileResult<void> date_at_home(int folder, const ManifestEntry& entry,
                                    const std::filesystem::path& original) {
    auto times = kept_times(entry);
    if (!times) {
        struct stat stored {};
        if (util::look_at(folder, entry.stored.c_str(), &stored, AT_SYMLINK_NOFOLLOW) != 0)
            return util::last_file_error();
        times = util::FileTimes{stored.st_atim, stored.st_mtim};
    }
    struct stat home {};
    if (util::look_at(AT_FDCWD, original.c_str(), &home, AT_SYMLINK_NOFOLLOW) != 0)
        return util::last_file_error();
    if (util::same_time(home.st_mtim, (*times)[1])) return {};
    bool lost = false;
    return util::give_times(original, *times, lost);
}

}  // namespace

PutBack put_back(const BatchLock& batch, std::span<const ManifestEntry> entries) {
    const int folder = batch.fd();
    PutBack result;
    auto last_write = std::chrono::steady_clock::now();
    std::unordered_set<std::string> swept;
    const auto stay = [&](const ManifestEntry& entry, StayReason reason, std::string detail = {}) {
        result.left.push_back(entry);
        result.stayed.push_back({entry.original, reason, std::move(detail)});
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (auto problem = entry_problem(entry)) {
            stay(entry, StayReason::NotAsStored, *problem);
            continue;
        }
        const std::filesystem::path original(entry.original);
        switch (entry_place(folder, entry)) {
            case EntryPlace::Home:
                result.returned.push_back(entry.original);
                continue;
            case EntryPlace::Lost:
                stay(entry, StayReason::Lost);
                continue;
            case EntryPlace::Both: {
                // The same bytes at home: the batch copy is the spare one. What stands at home
                // now is looked at before anything opens it: a pipe would keep a reader waiting.
                struct stat st {};
                const bool regular =
                    util::look_at(AT_FDCWD, original.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    S_ISREG(st.st_mode);
                if (!regular) {
                    stay(entry, StayReason::Occupied);
                    continue;
                }
                const auto same = util::same_content(folder, entry.stored, original);
                if (!same) {
                    stay(entry, reason_of(same.error().value()), util::system_error_text(same.error()));
                    continue;
                }
                if (!*same) {
                    stay(entry, StayReason::Occupied);
                    continue;
                }
                // A move killed once the photo took its name at home, before it got its times back
                // (a FAT card stamps a renamed file with the time of the rename): the batch copy
                // may carry the only right date. The photo gets its own times before that copy goes.
                if (auto dated = date_at_home(folder, entry, original); !dated) {
                    stay(entry, reason_of(dated.error().value()), util::system_error_text(dated.error()));
                    continue;
                }
                if (auto removed = util::remove_file_at(folder, entry.stored); !removed) {
                    stay(entry, reason_of(removed.error().value()), util::system_error_text(removed.error()));
                    continue;
                }
                result.returned.push_back(entry.original);
                ++result.moved;
                if (struct stat now{};
                    util::look_at(AT_FDCWD, original.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0)
                    result.seen.emplace_back(entry.original, util::seen_of(now));
                continue;
            }
            case EntryPlace::Trash:
                break;
        }
        const auto checked = as_stored(folder, entry);
        if (!checked) {
            stay(entry, checked.error().reason, checked.error().detail);
            continue;
        }
        // A folder that cannot be made again is told as such, not as the photo gone: it waits in
        // the trash until its place can take it.
        if (auto home = util::make_folders(original.parent_path()); !home) {
            const int error = home.error().value();
            stay(entry, error == ENOSPC || error == EDQUOT ? StayReason::NoSpace : StayReason::NoFolder,
                 util::system_error_text(home.error()));
            continue;
        }
        // A copy that a killed put-back left half done beside the photos goes before we write there.
        if (swept.insert(original.parent_path().native()).second)
            util::remove_stale_temporaries(original.parent_path());
        util::MoveNotes notes;
        util::KnownContent own;
        own.times = kept_times(entry);
        auto moved = util::move_file(folder, entry.stored, original, {}, &notes, own);
        const auto there = moved ? arrived(original, *checked) : std::nullopt;
        if (moved && !there) {
            // Something took the batch's name between the check and the move: it goes back where
            // it was found, and the photo's place stays free.
            (void)util::rename_keeping_target_at(AT_FDCWD, original.native(), folder, entry.stored);
            stay(entry, StayReason::NotAsStored);
        } else if (moved || notes.left) {
            // At home, whatever a look after the move answered.
            result.returned.push_back(entry.original);
            ++result.moved;
            if (there) result.seen.emplace_back(entry.original, util::seen_of(*there));
        } else if (moved.error().value() == EEXIST) {
            stay(entry, StayReason::Occupied);
        } else if (util::source_changed(moved.error())) {
            // Another file took the batch's name between the check and the move, or the one
            // stored was written to: it stays in the batch, and the photo's place stays free.
            stay(entry, StayReason::NotAsStored);
        } else {
            stay(entry, reason_of(moved.error().value()), util::system_error_text(moved.error()));
        }
        if (std::chrono::steady_clock::now() - last_write >= kManifestRewriteInterval &&
            i + 1 < entries.size()) {
            auto now_left = result.left;
            now_left.insert(now_left.end(), entries.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            entries.end());
            (void)write_batch_manifest(batch, now_left);  // the files stay the truth if this fails
            last_write = std::chrono::steady_clock::now();
        }
    }
    return result;
}

std::expected<void, std::string> settle_batch(const BatchLock& batch,
                                              const std::vector<ManifestEntry>& left) {
    if (!left.empty()) return write_batch_manifest(batch, left);
    // Only an emptied folder goes: whatever else it still holds is never deleted here. Should
    // the folder stay for any reason, without its manifest it holds nothing, and the next
    // tidying of the trash takes it away.
    (void)util::remove_file_at(batch.fd(), kManifestName);
    util::remove_stale_temporaries(batch.fd());
    remove_batch_folder(batch);
    return {};
}

}  // namespace pelvor::trash
