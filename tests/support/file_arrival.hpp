// Waits for a file to appear, on the kernel's word (inotify) rather than by looking again and
// again: a test goes on the moment the file is there, however quick or slow the machine. The
// limit only ends a wait that would otherwise last for good.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace pelvor::test {

// Whether `file` is there, at once or once something creates it or renames a file to its name.
inline bool wait_for_file(const std::filesystem::path& file,
                          std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    namespace fs = std::filesystem;
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return fs::exists(file);
    // Watched before the first look, so that nothing that comes between is missed.
    const bool watching = ::inotify_add_watch(fd, file.parent_path().c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool there = fs::exists(file);
    while (!there && watching) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        alignas(inotify_event) char events[4096];
        const auto n = ::read(fd, events, sizeof events);
        for (long at = 0; n > 0 && at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (e->len > 0 && file.filename() == e->name) there = fs::exists(file);
            at += static_cast<long>(sizeof(inotify_event) + e->len);
        }
    }
    ::close(fd);
    return there;
}

}  // namespace pelvor::test
