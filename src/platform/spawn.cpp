#include "platform/spawn.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/folders.hpp"
#include "util/system_error.hpp"

extern char** environ;

namespace pelvor::platform {
namespace {

bool attributes_readable(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

std::expected<std::filesystem::path, std::string> search(std::string_view name, bool beside_executable) {
    if (name.empty() || name.back() == '/')
        return std::unexpected(std::string("program path has no file name"));
    if (has_nul(name)) return std::unexpected(std::string("nul byte found in provided data"));
    if (name.find('/') != std::string_view::npos) return std::filesystem::path(name);
    if (beside_executable) {
        if (auto candidate = executable_dir() / name; attributes_readable(candidate)) return candidate;
    }
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (true) {
            const auto colon = rest.find(':');
            const auto dir = rest.substr(0, colon);
            // An empty entry would mean the current folder, which is never searched.
            if (!dir.empty()) {
                if (auto candidate = std::filesystem::path(dir) / name; attributes_readable(candidate))
                    return candidate;
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return std::unexpected(std::string("program not found"));
}

// Waits for the child in the background so that it never lingers as a zombie. Waiting for this
// one pid leaves every other child to whoever started it.
void reap_later(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread for the reaper: the finished child stays a zombie until this process ends.
    }
}

}  // namespace

std::expected<std::filesystem::path, std::string> find_program(std::string_view name) {
    return search(name, true);
}

std::expected<std::filesystem::path, std::string> find_on_path(std::string_view name) {
    return search(name, false);
}

namespace {

// Starts the program with no blocked signals and default handlers, whatever this process set up
// for itself: its pid.
std::expected<pid_t, std::string> start(const std::filesystem::path& program,
                                        const std::vector<std::string>& args) {
    if (has_nul(program.native())) return std::unexpected(std::string("nul byte found in provided data"));
    for (const auto& a : args) {
        if (has_nul(a)) return std::unexpected(std::string("nul byte found in provided data"));
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(util::system_error_text(rc));
    return pid;
}

}  // namespace

std::expected<void, std::string> spawn_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
    auto pid = start(program, args);
    if (!pid) return std::unexpected(std::move(pid.error()));
    reap_later(*pid);
    return {};
}

std::expected<std::optional<int>, std::string> spawn_and_wait(const std::filesystem::path& program,
                                                              const std::vector<std::string>& args,
                                                              std::chrono::milliseconds wait) {
    auto pid = start(program, args);
    if (!pid) return std::unexpected(std::move(pid.error()));
    // The reaper tells how the program ended, if it does; one still running by the time is left to
    // it, and waited for no more.
    struct Ending {
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<int> status;
    };
    auto ending = std::make_shared<Ending>();
    try {
        std::thread([pid = *pid, ending] {
            int status = 0;
            pid_t got = -1;
            while ((got = ::waitpid(pid, &status, 0)) == -1 && errno == EINTR) {
            }
            std::lock_guard lock(ending->mutex);
            if (got != pid)
                ending->status = 127;
            else
                ending->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            ending->ended.notify_all();
        }).detach();
    } catch (...) {
        // No thread to wait with: the program runs on, unwatched, and stays a zombie once ended.
        return std::optional<int>();
    }
    std::unique_lock lock(ending->mutex);
    ending->ended.wait_for(lock, wait, [&] { return ending->status.has_value(); });
    return ending->status;
}

}  // namespace pelvor::platform
