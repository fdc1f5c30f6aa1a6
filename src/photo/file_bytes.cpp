/*
 * Reads a whole file into memory in one call, or returns the system's error text. The descriptor
 * is closed on every return. The buffer starts at the size fstat reports and grows 64 KiB at a
 * time while reads keep returning bytes, so a file that grows, or that reports no size, is still
 * read to its end.
 */
#include "photo/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/huge_pages.hpp"
#include "util/system_error.hpp"

namespace pelvor::photo {

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(util::system_error_text(errno));
    struct Closer {
        int fd;
        // Closes the descriptor on each return below, the error returns included.
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(util::system_error_text(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(util::system_error_text(EISDIR));
    std::vector<std::uint8_t> out;
    try {
        const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
        out.reserve(size);
        util::advise_huge_pages(out.data(), out.capacity());  // a large file's pages fault in 2 MiB at a time
        out.resize(size);
        std::size_t done = 0;
        for (;;) {
            if (done == out.size()) out.resize(out.size() + 65536);  // the file grew, or has no size
            const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
            if (got < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(util::system_error_text(errno));
            }
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        // Drops the unused tail of the last 64 KiB step.
        out.resize(done);
    } catch (const std::bad_alloc&) {
        return std::unexpected(util::system_error_text(ENOMEM));
    }
    return out;
}

}  // namespace pelvor::photo
