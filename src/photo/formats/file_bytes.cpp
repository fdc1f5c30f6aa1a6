#include "photo/formats/file_bytes.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "util/huge_pages.hpp"
#include "util/regular_file.hpp"
#include "util/system_error.hpp"

namespace pelvor::photo {

namespace {

template <typename Bytes>
std::expected<Bytes, std::string> read_into(const std::filesystem::path& file, Bytes out) {
    // Never waits on a FIFO or a device that carries a photo's name.
    auto opened = util::open_regular_file(file);
    if (!opened) return std::unexpected(util::system_error_text(opened.error()));
    const int fd = opened->fd.get();
    try {
        const auto size = static_cast<std::size_t>(opened->size);
        util::resize_large(out, size);  // a large file's pages fault in 2 MiB at a time
        std::size_t done = 0;
        // Once the bytes the file declared are in, a small read beside them tells whether there
        // are more (it grew, or declares no size): growing the vector first would copy the whole
        // file to a new buffer only to learn that it has ended.
        std::array<std::uint8_t, 16384> more;
        for (;;) {
            const bool full = done == out.size();
            std::uint8_t* to = full ? more.data() : out.data() + done;
            const std::size_t room = full ? more.size() : out.size() - done;
            const ssize_t got = ::read(fd, to, room);
            if (got < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(util::system_error_text(errno));
            }
            if (got == 0) break;
            if (full) out.insert(out.end(), more.data(), more.data() + got);
            done += static_cast<std::size_t>(got);
        }
        out.resize(done);
    } catch (const std::bad_alloc&) {
        return std::unexpected(util::system_error_text(ENOMEM));
    }
    return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::filesystem::path& file) {
    return read_into(file, std::vector<std::uint8_t>());
}

std::expected<FileBytes, std::string> read_file_bytes(const std::filesystem::path& file, FileBytes memory) {
    return read_into(file, std::move(memory));
}

}  // namespace pelvor::photo
