/*
 * Reads a photo file whole into memory by positioned reads in pieces, after opening it as a
 * regular file no larger than kLargestPhotoFile. The path overloads open the file and pass it to
 * the same loop used for a file already open. The buffer given is sized to the file, filled, and
 * cut to what was read.
 */
#include "photo/formats/file_bytes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/huge_pages.hpp"
#include "util/system_error.hpp"

namespace pelvor::photo {

namespace {

// A stop is looked at between reads of this size: a few milliseconds of reading apart.
constexpr std::size_t kReadPiece = std::size_t{4} << 20;

// Works on any byte container with data(), size() and resize(), so std::vector and FileBytes share
// one loop.
template <typename Bytes>
std::expected<Bytes, std::string> read_into(const util::RegularFile& file, Bytes out,
                                            const std::atomic<bool>* stop) {
    try {
        util::resize_large(out, static_cast<std::size_t>(file.size));  // large files fault in 2 MiB at a time
        std::size_t done = 0;
        while (done < out.size()) {
            // The stop is looked at before each piece. A 10 MiB file is checked three times,
            // before pieces of 4, 4 and 2 MiB.
            if (stop && stop->load(std::memory_order_relaxed)) return std::unexpected(std::string("stopped"));
            // pread at offset `done` leaves the descriptor's own position alone, and it asks for
            // no byte beyond the size taken at the open.
            const ssize_t got = ::pread(file.fd.get(), out.data() + done,
                                        std::min(kReadPiece, out.size() - done), static_cast<off_t>(done));
            if (got < 0) {
                // A read cut short by a signal is tried again at the same offset.
                if (errno == EINTR) continue;
                return std::unexpected(util::system_error_text(errno));
            }
            if (got == 0) break;  // cut shorter since it was opened
            done += static_cast<std::size_t>(got);
        }
        // Shrinks the buffer to what was read when the file got shorter after the open.
        out.resize(done);
    } catch (const std::bad_alloc&) {
        // A failed allocation while sizing the buffer comes back as the system's text for ENOMEM
        // rather than as an exception.
        return std::unexpected(util::system_error_text(ENOMEM));
    }
    return out;
}

template <typename Bytes>
std::expected<Bytes, std::string> read_into(const std::filesystem::path& file, Bytes out,
                                            const std::atomic<bool>* stop) {
    // Never waits on a FIFO or a device that carries a photo's name.
    auto opened = open_photo_file(file);
    if (!opened) return std::unexpected(util::system_error_text(opened.error()));
    return read_into(*opened, std::move(out), stop);
}

}  // namespace

std::expected<util::RegularFile, int> open_photo_file(const std::filesystem::path& file) {
    auto opened = util::open_regular_file(file);
    // The limit is judged on the size reported at the open; what the file grows by later is never
    // read.
    if (opened && opened->size > kLargestPhotoFile) return std::unexpected(EFBIG);
    return opened;
}

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::filesystem::path& file,
                                                                      const std::atomic<bool>* stop) {
    return read_into(file, std::vector<std::uint8_t>(), stop);
}

std::expected<FileBytes, std::string> read_file_bytes(const std::filesystem::path& file, FileBytes memory,
                                                      const std::atomic<bool>* stop) {
    return read_into(file, std::move(memory), stop);
}

std::expected<FileBytes, std::string> read_file_bytes(const util::RegularFile& file, FileBytes memory,
                                                      const std::atomic<bool>* stop) {
    return read_into(file, std::move(memory), stop);
}

}  // namespace pelvor::photo
