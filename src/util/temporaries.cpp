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

namespace {

// The names in `folder` that are stale temporaries, read in full before anything is removed
// (removing while listing may skip entries); none when the folder cannot be listed.
std::vector<std::string> stale_temporaries_in(int folder) {
    std::vector<std::string> stale;
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return stale;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return stale;
    }
    while (const dirent* entry = ::readdir(dir))
        if (is_stale_temporary(entry->d_name)) stale.emplace_back(entry->d_name);
    ::closedir(dir);
    return stale;
}

}  // namespace

void remove_stale_temporaries(int folder, bool with_folders) {
    for (const auto& name : stale_temporaries_in(folder)) {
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

namespace {

struct WrittenFolders {
    std::mutex mutex;
    std::filesystem::path lists;
    std::string list_name;  // this process's list, made with its first entry
    std::set<std::string> listed;
};

WrittenFolders& written_folders() {
    static WrittenFolders w;
    return w;
}

}  // namespace

void set_written_folder_lists(std::filesystem::path lists) {
    auto& w = written_folders();
    std::lock_guard lock(w.mutex);
    if (w.lists == lists) return;
    w.lists = std::move(lists);
    w.list_name.clear();
    w.listed.clear();
}

void remember_written_folder(const std::filesystem::path& folder) {
    auto& w = written_folders();
    std::lock_guard lock(w.mutex);
    if (w.lists.empty() || !folder.is_absolute() || w.listed.contains(folder.native())) return;
    if (w.list_name.empty()) {
        if (!make_folders(w.lists)) return;
        w.list_name = temporary_name();
    }
    const int fd =
        ::open((w.lists / w.list_name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    UniqueFd list(fd);
    // Each entry ends with a NUL, which no path holds: an entry cut short by a crash has none.
    std::string entry = folder.native();
    entry.push_back('\0');
    if (::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size()))
        w.listed.insert(folder.native());
}

void sweep_written_folders(const std::filesystem::path& lists) {
    const int fd = ::open(lists.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    UniqueFd owned(fd);
    for (const auto& name : stale_temporaries_in(fd)) {
        auto text = read_file(lists / name);
        if (!text) continue;
        std::string_view rest(*text);
        for (auto end = rest.find('\0'); end != std::string_view::npos; end = rest.find('\0')) {
            const std::filesystem::path folder(rest.substr(0, end));
            rest.remove_prefix(end + 1);
            if (folder.is_absolute()) remove_stale_temporaries(folder);
        }
        (void)remove_file_at(fd, name);
    }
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
