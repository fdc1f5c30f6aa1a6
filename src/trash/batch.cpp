#include "trash/batch.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

PutBack put_back(const std::filesystem::path& folder, std::span<const ManifestEntry> entries,
                 bool stop_at_failure) {
    PutBack result;
    auto last_write = std::chrono::steady_clock::now();
    std::unordered_set<std::string> swept;
    const auto stay = [&](const ManifestEntry& entry, std::string problem) {
        result.left.push_back(entry);
        result.problems.push_back(std::move(problem));
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (auto problem = entry_problem(entry)) {
            stay(entry, entry.original + ": " + *problem + "; it stays in the trash");
            continue;
        }
        const auto stored = folder / entry.stored;
        const std::filesystem::path original(entry.original);
        switch (entry_place(folder, entry)) {
            case EntryPlace::Home:
                result.returned.push_back(entry.original);
                continue;
            case EntryPlace::Lost:
                stay(entry, entry.original + ": " + util::system_error_text(ENOENT));
                continue;
            case EntryPlace::Both: {
                // The same bytes at home: the batch copy is the spare one. What stands at home
                // now is looked at before anything opens it: a pipe would keep a reader waiting.
                struct stat st {};
                const bool regular = ::lstat(original.c_str(), &st) != 0 || S_ISREG(st.st_mode);
                if (!regular && !S_ISLNK(st.st_mode)) {
                    stay(entry, entry.original + ": not a regular file; the photo stays in the trash");
                    continue;
                }
                const auto same =
                    regular ? util::same_content(stored, original) : util::FileResult<bool>(false);
                if (!same) {
                    stay(entry, entry.original + ": " + util::system_error_text(same.error()) +
                                    "; the photo stays in the trash");
                } else if (!*same) {
                    stay(entry, entry.original +
                                    ": another file now stands at this path; the photo stays in the trash");
                } else if (auto removed = util::remove_file(stored); !removed) {
                    stay(entry, entry.original + ": " + util::system_error_text(removed.error()) +
                                    "; it stays in the trash");
                } else {
                    result.returned.push_back(entry.original);
                    ++result.moved;
                }
                continue;
            }
            case EntryPlace::Trash:
                break;
        }
        (void)util::make_folders(original.parent_path());  // a failure shows in the move
        // A copy that a killed put-back left half done beside the photos goes before we write there.
        if (swept.insert(original.parent_path().native()).second)
            util::remove_stale_temporaries(original.parent_path());
        auto moved = util::move_file(stored, original);
        if (moved) {
            result.returned.push_back(entry.original);
            ++result.moved;
        } else if (moved.error().value() == EEXIST) {
            stay(entry,
                 entry.original + ": another file now stands at this path; the photo stays in the trash");
        } else if (!stop_at_failure) {
            stay(entry,
                 entry.original + ": " + util::system_error_text(moved.error()) + "; it stays in the trash");
        } else {
            stay(entry, util::system_error_text(moved.error()));
            result.left.insert(result.left.end(), entries.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                               entries.end());
            return result;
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
