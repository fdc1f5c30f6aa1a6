/*
 * Replaces a file's whole content by writing the bytes to a new hidden file beside the target,
 * flushing it to the disk and renaming it over the target. Each failure after the open unlinks
 * that temporary and answers the system's error text. The string_view overload reads the text as
 * bytes and calls the span one.
 */
#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "util/system_error.hpp"

namespace pelvor::util {
namespace {

std::string temp_name(const std::filesystem::path& target) {
    // One generator per thread, seeded once, so threads need no lock to draw names.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[17];
    // Sixteen hex digits fill the 17-byte buffer with its terminator.
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    return "." + target.filename().string() + "." + suffix + ".tmp";
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::span<const std::uint8_t> bytes) {
    const auto tmp = target.parent_path() / temp_name(target);
    // O_EXCL fails on a name that already exists instead of reusing it, and O_NOFOLLOW refuses a
    // link at that name; either is answered as an error, not retried.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return std::unexpected(system_error_text(errno));
    const auto fail = [&](int code) -> std::expected<void, std::string> {
        ::close(fd);
        ::unlink(tmp.c_str());
        return std::unexpected(system_error_text(code));
    };
    std::size_t done = 0;
    // A write may take fewer bytes than asked, so the loop goes on from `done`.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    // The descriptor is gone after this close, so `fail`, which closes it again, is not used from
    // here on.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(system_error_text(code));
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(system_error_text(code));
    }
    return {};
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::string_view text) {
    return write_file_atomic(
        target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace pelvor::util
