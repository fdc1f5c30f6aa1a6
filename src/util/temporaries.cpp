#include "util/temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "util/file_ops.hpp"
#include "util/folder_fd.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::util {

std::string temporary_name() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*s%ld-%016llx", static_cast<int>(kTemporaryPrefix.size()),
                  kTemporaryPrefix.data(), static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(rng()));
    return buffer;
}

bool is_temporary_name(std::string_view name) { return name.starts_with(kTemporaryPrefix); }

bool is_stale_temporary(std::string_view name) {
    if (!is_temporary_name(name)) return false;
    name.remove_prefix(kTemporaryPrefix.size());
    long owner = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), owner);
    if (ec != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-' ||
        owner <= 0)
        return false;
    if (owner == static_cast<long>(::getpid())) return false;
    return ::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH;
}

void remove_stale_temporaries(int folder, bool with_folders) {
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir))
        if (is_stale_temporary(entry->d_name)) stale.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const auto& name : stale) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (with_folders) (void)remove_tree_at(folder, name);
        } else {
            (void)remove_file_at(folder, name);
        }
    }
}

void remove_stale_temporaries(const std::filesystem::path& folder, bool with_folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    UniqueFd owned(fd);
    remove_stale_temporaries(fd, with_folders);
}

void remove_stale_temporaries_once(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::set<std::string> done;
    {
        std::lock_guard lock(mutex);
        if (!done.insert(folder.native()).second) return;
    }
    remove_stale_temporaries(folder);
}

}  // namespace pelvor::util
