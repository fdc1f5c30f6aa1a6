#include "trash/trash_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "trash/batch.hpp"
#include "util/file_ops.hpp"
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

bool is_spent_batch(const std::filesystem::path& folder, int held) {
    bool has_manifest = false;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().native();
        if (name == kManifestName) {
            has_manifest = true;
        } else if (!util::is_stale_temporary(held, name)) {
            return false;
        }
    }
    if (ec) return false;
    if (!has_manifest) return true;
    const auto entries = read_batch_manifest(folder);
    if (!entries || entries->empty()) return false;  // an unreadable list is not ours to judge
    return std::all_of(entries->begin(), entries->end(), [&](const ManifestEntry& e) {
        return !entry_problem(e) && entry_place(folder, e) == EntryPlace::Home;
    });
}

void tidy_trash(const std::filesystem::path& trash) {
    util::remove_stale_temporaries(trash, true);
    std::error_code ec;
    std::vector<std::filesystem::path> folders;
    for (std::filesystem::directory_iterator it(trash, ec), end; !ec && it != end; it.increment(ec)) {
        // A temporary name left is no batch: one that another process is emptying now.
        if (util::is_temporary_name(it->path().filename().native())) continue;
        std::error_code type_error;
        if (it->is_directory(type_error) && !it->is_symlink(type_error)) folders.push_back(it->path());
    }
    for (const auto& folder : folders) {
        const auto lock = BatchLock::take(folder);
        if (!lock || !is_spent_batch(folder, lock->fd())) continue;
        // The manifest goes first: a folder without one that holds nothing is still spent.
        if (auto gone = util::remove_file(folder / kManifestName); !gone && gone.error().value() != ENOENT)
            continue;
        util::remove_stale_temporaries(lock->fd());
        (void)util::remove_folder(folder);
    }
}

}  // namespace pelvor::trash
