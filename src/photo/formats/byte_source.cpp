#include "photo/formats/byte_source.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "photo/formats/file_bytes.hpp"

namespace pelvor::photo {

FileSource::FileSource(const std::filesystem::path& file) {
    // Never waits on a FIFO or a device that carries a photo's name, nor reads a file too large
    // to be a photo.
    auto opened = open_photo_file(file);
    if (!opened) return;
    size_ = opened->size;
    fd_ = std::move(opened->fd);
}

bool FileSource::read_at(std::uint64_t at, std::uint8_t* out, std::size_t n) const {
    while (n > 0) {
        const ssize_t got = ::pread(fd_.get(), out, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got, at += static_cast<std::uint64_t>(got), n -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::span<const std::uint8_t>> FileSource::view(std::uint64_t at, std::size_t n) {
    if (!ok() || !has(at, n)) return std::nullopt;
    if (n > window_.size()) {
        large_.resize(n);
        if (!read_at(at, large_.data(), n)) return std::nullopt;
        return std::span<const std::uint8_t>(large_);
    }
    if (at < start_ || at + n > start_ + filled_) {
        // Refill from `at`: as much of the window as the file has from there.
        start_ = at;
        filled_ = static_cast<std::size_t>(std::min<std::uint64_t>(window_.size(), size_ - at));
        if (!read_at(at, window_.data(), filled_)) {
            filled_ = 0;
            return std::nullopt;
        }
    }
    return std::span<const std::uint8_t>(window_.data() + (at - start_), n);
}

}  // namespace pelvor::photo
