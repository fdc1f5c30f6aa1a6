#include "trash/batch.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <unordered_set>

#include "trash/trash_folder.hpp"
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

}  // namespace

EntryPlace entry_place(const std::filesystem::path& folder, const ManifestEntry& entry) {
    const bool in_trash = present(folder / entry.stored);
    const auto at_home = util::name_exists(entry.original);
    if (in_trash) return at_home.value_or(false) ? EntryPlace::Both : EntryPlace::Trash;
    return at_home.value_or(false) ? EntryPlace::Home : EntryPlace::Lost;
}

util::FileResult<BatchLock> BatchLock::take(const std::filesystem::path& folder) {
    auto fd = util::open_folder(folder);
    if (!fd) return std::unexpected(fd.error());
    if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) return util::last_file_error();
    return BatchLock(std::move(*fd));
}

std::expected<std::vector<ManifestEntry>, std::string> read_batch_manifest(
    const std::filesystem::path& folder) {
    auto bytes = util::read_file(folder / kManifestName, kManifestMaxBytes);
    if (!bytes) return std::unexpected(manifest_read_error(bytes.error()));
    return read_trash_manifest(*bytes);
}

std::expected<void, std::string> write_batch_manifest(const std::filesystem::path& folder,
                                                      const std::vector<ManifestEntry>& entries) {
    auto written = util::write_file_atomic(folder / kManifestName, write_trash_manifest(entries),
                                           util::FolderFlush::Required);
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
std::expected<StoredFile, Stayed> as_stored(const std::filesystem::path& stored, const ManifestEntry& entry) {
    struct stat st {};
    if (::lstat(stored.c_str(), &st) != 0) {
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

// Whether what now stands at the photo's place is what was checked in the batch: a regular file
// of its size, whether renamed there or copied from another file system.
bool arrived(const std::filesystem::path& original, const StoredFile& checked) {
    struct stat st {};
    return ::lstat(original.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_size) == checked.size;
}

}  // namespace

PutBack put_back(const std::filesystem::path& folder, std::span<const ManifestEntry> entries) {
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
        const auto stored = folder / entry.stored;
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
                const bool regular = ::lstat(original.c_str(), &st) != 0 || S_ISREG(st.st_mode);
                if (!regular) {
                    stay(entry, StayReason::Occupied);
                    continue;
                }
                const auto same = util::same_content(stored, original);
                if (!same) {
                    stay(entry, reason_of(same.error().value()), util::system_error_text(same.error()));
                } else if (!*same) {
                    stay(entry, StayReason::Occupied);
                } else if (auto removed = util::remove_file(stored); !removed) {
                    stay(entry, reason_of(removed.error().value()), util::system_error_text(removed.error()));
                } else {
                    result.returned.push_back(entry.original);
                    ++result.moved;
                }
                continue;
            }
            case EntryPlace::Trash:
                break;
        }
        const auto checked = as_stored(stored, entry);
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
        auto moved = util::move_file(stored, original);
        if (moved && !arrived(original, *checked)) {
            // Something took the batch's name between the check and the move: it goes back where
            // it was found, and the photo's place stays free.
            (void)util::rename_keeping_target(original, stored);
            stay(entry, StayReason::NotAsStored);
        } else if (moved) {
            result.returned.push_back(entry.original);
            ++result.moved;
        } else if (moved.error().value() == EEXIST) {
            stay(entry, StayReason::Occupied);
        } else {
            stay(entry, reason_of(moved.error().value()), util::system_error_text(moved.error()));
        }
        if (std::chrono::steady_clock::now() - last_write >= kManifestRewriteInterval &&
            i + 1 < entries.size()) {
            auto now_left = result.left;
            now_left.insert(now_left.end(), entries.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            entries.end());
            (void)write_batch_manifest(folder, now_left);  // the files stay the truth if this fails
            last_write = std::chrono::steady_clock::now();
        }
    }
    return result;
}

std::expected<void, std::string> settle_batch(const std::filesystem::path& folder,
                                              const std::vector<ManifestEntry>& left) {
    if (!left.empty()) return write_batch_manifest(folder, left);
    // Only an emptied folder goes: whatever else it still holds is never deleted here. Should
    // the folder stay for any reason, without its manifest it holds nothing, and the next
    // tidying of the trash takes it away.
    (void)util::remove_file(folder / kManifestName);
    util::remove_stale_temporaries(folder);
    (void)util::remove_folder(folder);
    return {};
}

std::vector<photo::Record> take_records(std::vector<photo::Record>& records,
                                        const std::unordered_set<std::string_view>& paths) {
    // In place: a library's list is large, and a fresh copy of it would cost more than the move.
    std::vector<photo::Record> taken;
    auto kept = records.begin();
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (paths.contains(it->photo.path)) {
            taken.push_back(std::move(*it));
        } else {
            if (kept != it) *kept = std::move(*it);
            ++kept;
        }
    }
    records.erase(kept, records.end());
    return taken;
}

}  // namespace pelvor::trash
