#include "trash/trash_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <system_error>

#include "trash/batch.hpp"
#include "util/file_ops.hpp"
#include "util/system_error.hpp"
#include "util/temporaries.hpp"

namespace pelvor::trash {

std::expected<std::filesystem::path, std::string> trash_dir(const platform::Folders& folders) {
    if (!folders.app_data) return std::unexpected(std::string("unknown path"));
    return *folders.app_data / "trash";
}

bool is_valid_batch_id(std::string_view id) {
    // "a..b" has no path meaning but stays refused, as it always was. A temporary name is a batch
    // on its way out of the trash, which nothing may bring back.
    return !id.empty() && id != "." && id.find_first_of(std::string_view("/\\\0", 3)) == id.npos &&
           id.find("..") == id.npos && !util::is_temporary_name(id);
}

std::int64_t batch_when(std::string_view id) {
    const bool plus = id.starts_with('+');
    if (plus) id.remove_prefix(1);  // from_chars takes a minus sign only
    const auto digits = !plus && id.starts_with('-') ? id.substr(1) : id;
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    std::int64_t value = 0;
    const auto res = std::from_chars(id.data(), id.data() + id.size(), value);
    return res.ec == std::errc() ? value : 0;
}

std::string manifest_read_error(const std::error_code& error) {
    if (error.value() == EFBIG)
        return "invalid manifest: the file is larger than " + std::to_string(kManifestMaxBytes >> 20) +
               " MiB";
    return util::system_error_text(error);
}

std::expected<std::vector<ManifestEntry>, std::string> read_manifest_file(int folder) {
    auto bytes = util::read_file_at(folder, kManifestName, kManifestMaxBytes);
    if (!bytes) return std::unexpected(manifest_read_error(bytes.error()));
    return read_trash_manifest(*bytes);
}

// The folders are opened here directly, not through the file layer's seam: listing and tidying
// are best effort, and a folder that cannot be opened is passed over.
std::optional<util::UniqueFd> open_trash_folder(const std::filesystem::path& trash) {
    const auto parent = trash.has_parent_path() ? trash.parent_path() : std::filesystem::path(".");
    const util::UniqueFd app_data(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!app_data) return std::nullopt;
    util::UniqueFd opened(
        ::openat(app_data.get(), trash.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) return std::nullopt;
    return opened;
}

std::optional<util::UniqueFd> open_batch_folder(int trash, const std::string& name) {
    util::UniqueFd opened(::openat(trash, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) return std::nullopt;
    return opened;
}

std::optional<std::vector<std::string>> names_in_folder(int folder) {
    // A descriptor of its own: a duplicate would share the folder's reading position with
    // whoever lists it next.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return std::nullopt;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), ::closedir);
    if (!dir) {
        ::close(listing);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) break;
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) return std::nullopt;
    return names;
}

bool is_spent_batch(int held, const util::MountTable& mounts) {
    const auto names = names_in_folder(held);
    if (!names) return false;  // not listed whole: nothing to judge by
    bool has_manifest = false;
    for (const auto& name : *names) {
        if (name == kManifestName) {
            has_manifest = true;
        } else if (!util::is_stale_temporary(held, name)) {
            return false;
        }
    }
    if (!has_manifest) return true;
    const auto entries = read_manifest_file(held);
    if (!entries || entries->empty()) return false;  // an unreadable list is not ours to judge
    return std::all_of(entries->begin(), entries->end(), [&](const ManifestEntry& e) {
        return !entry_problem(e) && entry_place(held, e, mounts) == EntryPlace::Home;
    });
}

std::mutex& batch_making_mutex() {
    static auto* mutex = new std::mutex;  // a tidying on the sweeping thread may outlive the rest
    return *mutex;
}

void tidy_trash(const std::filesystem::path& trash) {
    util::remove_stale_temporaries(trash, true);
    const auto trash_fd = open_trash_folder(trash);
    if (!trash_fd) return;
    std::vector<std::filesystem::path> folders;
    {
        // A batch listed here was made whole before: its maker locks it before letting go of this.
        const std::lock_guard making(batch_making_mutex());
        for (const auto& name : names_in_folder(trash_fd->get()).value_or(std::vector<std::string>())) {
            // A temporary name left is no batch: one that another process is emptying now.
            if (util::is_temporary_name(name)) continue;
            struct stat st {};
            if (::fstatat(trash_fd->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode))
                folders.push_back(trash / name);
        }
    }
    const auto mounts = util::MountTable::read();
    for (const auto& folder : folders) {
        const auto lock = BatchLock::take(folder, BatchLock::InProcess::Skip);
        if (!lock) continue;
        // What a killed process left half written in the batch (a copy on its way in or out, its
        // list being rewritten) is of no use to anyone, whether the batch stays or goes.
        util::remove_stale_temporaries(lock->fd());
        if (!is_spent_batch(lock->fd(), mounts)) continue;
        // The manifest goes first: a folder without one that holds nothing is still spent.
        if (auto gone = util::remove_file_at(lock->fd(), kManifestName);
            !gone && gone.error().value() != ENOENT)
            continue;
        (void)settle_batch(*lock, {});
    }
}

}  // namespace pelvor::trash
