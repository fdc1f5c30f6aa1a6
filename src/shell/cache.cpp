// How much the preview and scan caches hold, and emptying them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "shell/commands.hpp"
#include "util/file_ops.hpp"
#include "util/system_error.hpp"

namespace pelvor::shell {
namespace {

struct DirStats {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

struct CacheDirs {
    std::filesystem::path previews;
    std::filesystem::path scans;
};

std::optional<CacheDirs> cache_dirs(const platform::Folders& folders) {
    if (!folders.local_data) return std::nullopt;
    return CacheDirs{*folders.local_data / "previews", *folders.local_data / "scans"};
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Calls visit(dir fd, name, size) for each entry directly inside folder that is neither a folder
// nor a symbolic link; one level only. visit returns false to stop. A folder that cannot be
// listed has no entries, and an error while listing ends the listing.
void for_each_regular_file(const std::filesystem::path& folder,
                           const std::function<bool(int, const char*, std::uint64_t)>& visit) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return;
    const int fd = ::dirfd(dir.get());
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) return;  // the end, or a listing error
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (entry->d_type == DT_DIR || entry->d_type == DT_LNK) continue;
        struct stat st;
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
        if (!visit(fd, entry->d_name, static_cast<std::uint64_t>(st.st_size))) return;
    }
}

DirStats dir_stats(const std::filesystem::path& folder) {
    DirStats s;
    for_each_regular_file(folder, [&](int, const char*, std::uint64_t size) {
        s.bytes += size;
        s.files += 1;
        return true;
    });
    return s;
}

json cache_stats(const platform::Folders& folders) {
    DirStats previews;
    DirStats scans;
    if (auto dirs = cache_dirs(folders)) {
        previews = dir_stats(dirs->previews);
        scans = dir_stats(dirs->scans);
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
    const auto dirs = cache_dirs(folders);
    if (!dirs) return std::unexpected(std::string("no_cache_dir"));
    for (const auto* folder : {&dirs->previews, &dirs->scans}) {
        std::optional<std::string> failure;
        for_each_regular_file(*folder, [&](int fd, const char* name, std::uint64_t) {
            auto removed = util::remove_file_at(fd, name);
            if (removed || removed.error().value() == ENOENT) return true;
            failure = util::system_error_text(removed.error());
            return false;
        });
        if (failure) return std::unexpected(std::move(*failure));
    }
    return before;
}

}  // namespace pelvor::shell
