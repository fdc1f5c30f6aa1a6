#include "util/temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "util/file_faults.hpp"
#include "util/file_ops.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::util {
namespace {

constexpr std::size_t kRandomDigits = 16;
constexpr std::size_t kMostProcessIdDigits = 10;

// The process id a temporary name carries, when the name is exactly of our pattern.
std::optional<long> temporary_owner(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix)) return std::nullopt;
    name.remove_prefix(kTemporaryPrefix.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > kMostProcessIdDigits || name[0] == '0')
        return std::nullopt;
    const auto random = name.substr(dash + 1);
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (random.size() != kRandomDigits || !std::all_of(random.begin(), random.end(), hex))
        return std::nullopt;
    long owner = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, owner);
    if (ec != std::errc() || end != name.data() + dash) return std::nullopt;
    return owner;
}

// Whether the process may still run, as far as this PID namespace can tell.
bool may_run(long owner) {
    return owner == static_cast<long>(::getpid()) || ::kill(static_cast<pid_t>(owner), 0) == 0 ||
           errno != ESRCH;
}

// A stale temporary held by us: its lock taken, so that no writer can be at work on it while
// it goes. The handle is empty when we may not open it at all (a photo's copy keeps the photo's
// mode); its process id alone speaks then.
using HeldTemporary = std::optional<UniqueFd>;

HeldTemporary take_stale(int folder, std::string_view name) {
    const auto owner = temporary_owner(name);
    if (!owner || may_run(*owner)) return std::nullopt;
    const std::string text(name);
    // Never through a link, never waiting on a pipe; for writing when it may not be read.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(folder, text.c_str(), O_RDONLY | kFlags);
    if (fd < 0 && errno == EACCES) fd = ::openat(folder, text.c_str(), O_WRONLY | kFlags);
    if (fd < 0) return errno == EACCES ? HeldTemporary(UniqueFd()) : std::nullopt;
    UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return std::nullopt;
    // Held by its writer. (A file system without locks leaves the process id to speak alone.)
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return std::nullopt;
    return file;
}

// Whether `name` in `folder` is still the file or folder held; `at` tells what it is.
bool still_there(int folder, const std::string& name, const UniqueFd& held, struct stat& at) {
    if (::fstatat(folder, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!held) return true;
    struct stat st {};
    return ::fstat(held.get(), &st) == 0 && st.st_dev == at.st_dev && st.st_ino == at.st_ino;
}

// The names in `folder` that may be stale temporaries (folders only when asked), read in full
// before anything is removed (removing while listing may skip entries); none when the folder
// cannot be listed.
std::vector<std::string> candidates_in(int folder, bool with_folders) {
    std::vector<std::string> found;
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return found;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type == DT_DIR && !with_folders) continue;
        const auto owner = temporary_owner(entry->d_name);
        if (owner && !may_run(*owner)) found.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return found;
}

// The folders being swept now, by identity: a second sweep of one of them waits for the first,
// and nothing else does.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderId&) const = default;
};

class SweepTurn {
public:
    explicit SweepTurn(FolderId id) : id_(id) {
        auto& s = state();
        std::unique_lock lock(s.mutex);
        s.done.wait(lock, [&] { return std::find(s.now.begin(), s.now.end(), id_) == s.now.end(); });
        s.now.push_back(id_);
    }
    ~SweepTurn() {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.now.erase(std::find(s.now.begin(), s.now.end(), id_));
        s.done.notify_all();
    }
    SweepTurn(const SweepTurn&) = delete;
    SweepTurn& operator=(const SweepTurn&) = delete;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<FolderId> now;
    };
    static State& state() {
        static auto* s = new State;  // a sweep may still wait on a folder when the process ends
        return *s;
    }
    FolderId id_;
};

// File systems whose folders may answer late or never (a share that went away): NFS, SMB/CIFS,
// FUSE (sshfs and the like), and the other network and cluster file systems.
bool on_network_file_system(const std::filesystem::path& folder) {
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return false;
    constexpr unsigned long kGfs2 = 0x01161970;
    constexpr unsigned long kLustre = 0x0bd00bd0;
    constexpr unsigned long kGpfs = 0x47504653;
    switch (static_cast<unsigned long>(fs.f_type) & 0xffffffffUL) {
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case CIFS_SUPER_MAGIC:
        case SMB2_SUPER_MAGIC:
        case FUSE_SUPER_MAGIC:
        case CODA_SUPER_MAGIC:
        case AFS_SUPER_MAGIC:
        case AFS_FS_MAGIC:
        case CEPH_SUPER_MAGIC:
        case V9FS_MAGIC:
        case NCP_SUPER_MAGIC:
        case OCFS2_SUPER_MAGIC:
        case kGfs2:
        case kLustre:
        case kGpfs:
            return true;
        default:
            return false;
    }
}

// A sweep off the command path. (Its open asks the file layer's seam, so that tests can hold
// it as a share that went away would.)
void sweep_if_local(const std::filesystem::path& folder, bool with_folders) {
    if (file_fault(FileStep::Open, folder) == 0 && !on_network_file_system(folder))
        remove_stale_temporaries(folder, with_folders);
}

// The one thread that runs sweeps in turn. Never destroyed: the thread may still wait on a
// folder when the process ends.
struct Sweeper {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    bool running = false;

    static Sweeper& get() {
        static auto* s = new Sweeper;
        return *s;
    }
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
        if (running) return;
        try {
            std::thread([this] { run(); }).detach();
            running = true;
        } catch (const std::system_error&) {  // no thread to be had: these sweeps wait for a write there
            jobs.clear();
        }
    }
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(mutex);
                if (jobs.empty()) {
                    running = false;
                    idle.notify_all();
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

}  // namespace

std::string temporary_name() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*s%ld-%016llx", static_cast<int>(kTemporaryPrefix.size()),
                  kTemporaryPrefix.data(), static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(rng()));
    return buffer;
}

bool is_temporary_name(std::string_view name) { return temporary_owner(name).has_value(); }

bool lock_new_temporary(int file) {
    // A file system without locks keeps the file all the same: its process id speaks for it then.
    if (::flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    // A sweep that took the lock first has removed the name meanwhile.
    struct stat st {};
    return ::fstat(file, &st) == 0 && st.st_nlink > 0;
}

bool is_stale_temporary(int folder, std::string_view name) { return take_stale(folder, name).has_value(); }

void remove_stale_temporaries(int folder, bool with_folders) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) return;
    const SweepTurn turn({st.st_dev, st.st_ino});
    for (const auto& name : candidates_in(folder, with_folders)) {
        const auto held = take_stale(folder, name);
        struct stat at {};
        if (!held || !still_there(folder, name, *held, at)) continue;
        if (S_ISDIR(at.st_mode)) {
            if (with_folders) (void)remove_tree_at(folder, name);
        } else {
            (void)remove_file_at(folder, name);
        }
    }
}

void remove_stale_temporaries(const std::filesystem::path& folder, bool with_folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    const UniqueFd owned(fd);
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

void sweep_later(std::filesystem::path folder, bool with_folders) {
    Sweeper::get().post([folder = std::move(folder), with_folders] { sweep_if_local(folder, with_folders); });
}

void wait_for_sweeps() {
    auto& s = Sweeper::get();
    std::unique_lock lock(s.mutex);
    s.idle.wait(lock, [&] { return !s.running && s.jobs.empty(); });
}

namespace {

struct WrittenFolders {
    std::mutex mutex;
    std::filesystem::path lists;
    std::string list_name;  // this process's list, while it has one
    UniqueFd list;          // held open, and locked, as long as the list is there
    std::set<std::string> listed;
    std::size_t holders = 0;

    static WrittenFolders& get() {
        static WrittenFolders w;
        return w;
    }

    // Opens a new list of this process; false when none can be made.
    // (The lists are the sweep's own bookkeeping: made and removed beside the file layer, whose
    // steps stay those of the writes themselves.)
    bool open_list() {
        std::error_code ec;
        std::filesystem::create_directories(lists, ec);
        if (ec) return false;
        for (int attempt = 0; attempt < 8; ++attempt) {
            auto name = temporary_name();
            const int fd = ::open((lists / name).c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return false;
            }
            UniqueFd file(fd);
            if (!lock_new_temporary(fd)) continue;
            list_name = std::move(name);
            list = std::move(file);
            return true;
        }
        return false;
    }

    // With no holder left, the writes it named are settled: the list goes.
    void close_list_if_unheld() {
        if (holders > 0 || !list) return;
        ::unlink((lists / list_name).c_str());
        list.reset();
        list_name.clear();
        listed.clear();
    }
};

}  // namespace

void set_written_folder_lists(std::filesystem::path lists) {
    auto& w = WrittenFolders::get();
    std::lock_guard lock(w.mutex);
    if (w.lists == lists) return;
    w.lists = std::move(lists);
    w.list.reset();
    w.list_name.clear();
    w.listed.clear();
}

WrittenFolder remember_written_folder(const std::filesystem::path& folder) {
    // Listed as it really is: a folder reached through a link is swept where it lies, and the
    // sweep never follows a link in a listed folder's last component.
    std::error_code ec;
    auto real = std::filesystem::canonical(folder, ec);
    if (ec) real = folder;
    auto& w = WrittenFolders::get();
    std::lock_guard lock(w.mutex);
    if (w.lists.empty() || !real.is_absolute()) return WrittenFolder(false);
    if (!w.list && !w.open_list()) return WrittenFolder(false);
    if (!w.listed.contains(real.native())) {
        // Each entry ends with a NUL, which no path holds: an entry cut short by a crash has none.
        std::string entry = real.native();
        entry.push_back('\0');
        if (::write(w.list.get(), entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) {
            w.close_list_if_unheld();
            return WrittenFolder(false);
        }
        w.listed.insert(real.native());
    }
    ++w.holders;
    return WrittenFolder(true);
}

WrittenFolder& WrittenFolder::operator=(WrittenFolder&& other) noexcept {
    if (this != &other) {
        WrittenFolder gone(std::move(*this));
        listed_ = std::exchange(other.listed_, false);
    }
    return *this;
}

WrittenFolder::~WrittenFolder() {
    if (!listed_) return;
    auto& w = WrittenFolders::get();
    std::lock_guard lock(w.mutex);
    --w.holders;
    w.close_list_if_unheld();
}

void sweep_written_folders_later(std::filesystem::path lists) {
    Sweeper::get().post([lists = std::move(lists)] {
        if (file_fault(FileStep::Open, lists) != 0) return;
        const int fd = ::open(lists.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        const UniqueFd folder(fd);
        for (const auto& name : candidates_in(fd, false)) {
            const auto held = take_stale(fd, name);
            if (!held || !*held) continue;
            std::string text;
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(held->get(), buffer, sizeof buffer)) != 0) {
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) break;
                text.append(buffer, static_cast<std::size_t>(n));
            }
            if (n < 0) continue;  // kept for a start that can read it
            std::string_view rest(text);
            for (auto end = rest.find('\0'); end != std::string_view::npos; end = rest.find('\0')) {
                const std::filesystem::path written(rest.substr(0, end));
                rest.remove_prefix(end + 1);
                if (written.is_absolute()) sweep_if_local(written, false);
            }
            struct stat at {};
            if (still_there(fd, name, *held, at)) (void)remove_file_at(fd, name);
        }
    });
}

}  // namespace pelvor::util
