/*
 * Opens a user-named path without blocking, checks on the descriptor that it is a regular file,
 * then clears O_NONBLOCK so later reads block normally, returning the descriptor with the size
 * fstat saw.
 */
#include "util/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace pelvor::util {

std::expected<RegularFile, int> open_regular_file(const std::filesystem::path& path) {
    // A NUL would cut the name short at c_str, so it is refused before any open.
    if (path.native().find('\0') != std::string::npos) return std::unexpected(EINVAL);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
    if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
    if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(errno);
    return RegularFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace pelvor::util
