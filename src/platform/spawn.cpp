#include "platform/spawn.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

std::expected<void, std::string> spawn_detached(const std::filesystem::path& program,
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

    // The child starts with no blocked signals and default handlers, whatever this process set
    // up for itself.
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
    reap_later(pid);
    return {};
}

}  // namespace pelvor::platform
