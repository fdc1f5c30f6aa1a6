// How much the preview and scan caches hold, and emptying them.
//
// Both folders are the program's own, but nothing stops a person from putting a link there (to
// keep the cache on another disk, say) or a file of their own into them. So each folder is opened
// as a folder and never through a link, and only the names the program writes there are counted
// and deleted: a link stands for a folder that cannot be listed, and a stranger's file stays.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "grouping/embedding_cache.hpp"
#include "scan/scan_cache.hpp"
#include "scan/thumbnail_memo.hpp"
#include "shell/commands.hpp"
#include "util/file_ops.hpp"
#include "util/folder_fd.hpp"
#include "util/system_error.hpp"
#include "util/temporaries.hpp"

namespace pelvor::shell {
namespace {

struct DirStats {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

bool lower_hex(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The files the program writes into "previews": renditions named by a SHA-256 digest, and the
// thumbnails an import installs ("imported-<digest>.bin", "imported-thumb-<digest>.bin", and the
// "imported-<size>-<index>.bin" of earlier versions).
bool is_previews_file(std::string_view name) {
    if (name.size() == 64 + 4 && name.ends_with(".jpg")) return lower_hex(name.substr(0, 64));
    if (!name.starts_with("imported-") || !name.ends_with(".bin")) return false;
    auto middle = name.substr(9, name.size() - 9 - 4);
    if (middle.starts_with("thumb-")) middle.remove_prefix(6);
    return !middle.empty() && std::all_of(middle.begin(), middle.end(), [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// The state files of "scans": the scan cache, the thumbnail findings and the embeddings.
bool is_scans_file(std::string_view name) {
    return name == scan::kScanCacheName || name == scan::kThumbnailMemoName ||
           name == grouping::kEmbeddingsFileName;
}

struct CacheFolder {
    const char* name;
    bool (*is_own)(std::string_view);
};
constexpr CacheFolder kPreviews{"previews", is_previews_file};
constexpr CacheFolder kScans{"scans", is_scans_file};

// The cache folder inside the local data folder, opened as a folder and not through a link in
// its last part; none when it cannot be opened so (missing, not a folder, a link, no access).
// The local data folder itself is taken as the settings name it.
std::optional<util::UniqueFd> open_cache_folder(const std::filesystem::path& local_data,
                                                const CacheFolder& f) {
    auto base = util::open_folder(local_data);
    if (!base) return std::nullopt;
    auto folder = util::open_folder_below(base->get(), f.name, false);
    if (!folder) return std::nullopt;
    return std::move(*folder);
}

// Calls visit(name, size) for each regular file directly inside the open folder whose name is
// one the program writes there (or one of its temporary files); one level only, nothing opened
// or followed. visit returns false to stop. An error while listing ends the listing.
void for_each_own_file(int folder, const CacheFolder& f,
                       const std::function<bool(const char*, std::uint64_t)>& visit) {
    // A descriptor of its own: a duplicate would share the folder's reading position with
    // whoever lists it next.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), ::closedir);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) return;  // the end, or a listing error
        const std::string_view name(entry->d_name);
        if (!f.is_own(name) && !util::is_temporary_name(name)) continue;
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        struct stat st {};
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        if (!S_ISREG(st.st_mode)) continue;
        if (!visit(entry->d_name, static_cast<std::uint64_t>(st.st_size))) return;
    }
}

DirStats dir_stats(const std::filesystem::path& local_data, const CacheFolder& f) {
    DirStats s;
    const auto folder = open_cache_folder(local_data, f);
    if (!folder) return s;
    for_each_own_file(folder->get(), f, [&](const char*, std::uint64_t size) {
        s.bytes += size;
        s.files += 1;
        return true;
    });
    return s;
}

json cache_stats(const platform::Folders& folders) {
    DirStats previews;
    DirStats scans;
    if (folders.local_data) {
        previews = dir_stats(*folders.local_data, kPreviews);
        scans = dir_stats(*folders.local_data, kScans);
    }
    json usage = json::object();
    usage["previews_bytes"] = previews.bytes;
    usage["previews_files"] = previews.files;
    usage["scans_bytes"] = scans.bytes;
    usage["scans_files"] = scans.files;
    return usage;
}

}  // namespace

CommandResult cache_usage_command(const platform::Folders& folders) { return cache_stats(folders); }

CommandResult clear_cache_command(const platform::Folders& folders) {
    json before = cache_stats(folders);
    if (!folders.local_data) return std::unexpected(std::string("no_cache_dir"));
    for (const auto* f : {&kPreviews, &kScans}) {
        const auto folder = open_cache_folder(*folders.local_data, *f);
        if (!folder) continue;
        std::optional<std::string> failure;
        for_each_own_file(folder->get(), *f, [&](const char* name, std::uint64_t) {
            auto removed = util::remove_file_at(folder->get(), name);
            if (removed || removed.error().value() == ENOENT) return true;
            failure = util::system_error_text(removed.error());
            return false;
        });
        if (failure) return std::unexpected(std::move(*failure));
    }
    return before;
}

}  // namespace pelvor::shell
