/*
 * Gives positional reads over bytes held in memory or over an opened regular file, so a project
 * can be read twice by offset without holding it whole. FileSource::open checks the size limit
 * both before and after opening, and FileSource::read_at loops until the span is full or the file
 * ends.
 */
#include "format/project_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/regular_file.hpp"
#include "util/system_error.hpp"

namespace pelvor::format {

std::expected<std::size_t, std::string> MemorySource::read_at(std::uint64_t offset,
                                                              std::span<std::uint8_t> out) {
    // An offset at or past the end gives zero bytes rather than a failure, and a reader takes that
    // as the end.
    if (offset >= bytes_.size()) return 0;
    // Example: with 10 bytes, offset 7 and an 8-byte span, 3 bytes are copied.
    const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
}

std::expected<FileSource, std::string> FileSource::open(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::unexpected("could not open the file: " + util::system_error_text(errno));
    const auto too_large = std::unexpected(std::string("this project file is too large to open"));
    if (static_cast<std::uint64_t>(st.st_size) > kMaxProjectFile) return too_large;
    // A folder, a FIFO or a device cannot be read as a project; it is refused without waiting.
    auto opened = util::open_regular_file(path);
    if (!opened)
        return std::unexpected("could not read the file: " + util::system_error_text(opened.error()));
    // The limit is checked on stat's size first, then again on the size the opened file reports.
    if (opened->size > kMaxProjectFile) return too_large;
    return FileSource(opened->fd.release(), opened->size);
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, std::string> FileSource::read_at(std::uint64_t offset,
                                                            std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // pread takes the offset on each call and moves no shared file position, so one pass
        // cannot disturb where another reads.
        const ssize_t n =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected("could not read the file: " + util::system_error_text(errno));
        }
        // Zero means end of file, so the short count is returned as the end and not as a failure.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace pelvor::format
