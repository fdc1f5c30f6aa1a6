/*
 * Raises the open-file soft limit for callers that need many descriptors, and gives UniqueFd its
 * move assignment and reset, the two members that close a held descriptor.
 */
#include "util/unique_fd.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace pelvor::util {

void make_room_for_open_files(std::size_t more) {
    // What the process holds otherwise: its libraries, the window's connections, a walk's folders.
    constexpr rlim_t kBeside = 1024;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    // Example: with more at 3000 and a hard limit of 2048, it asks for 2048, not 4024.
    const rlim_t wanted = std::min<rlim_t>(static_cast<rlim_t>(more) + kBeside, limit.rlim_max);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return;
    limit.rlim_cur = wanted;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

void UniqueFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace pelvor::util
