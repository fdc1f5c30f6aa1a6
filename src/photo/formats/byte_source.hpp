// Random access to a photo's bytes, held in memory or read from its file through an 8 KiB
// window, so the metadata readers work the same over both. Every read is checked against the
// size in 64-bit arithmetic that cannot wrap.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "photo/formats/byte_cursor.hpp"
#include "util/regular_file.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::photo {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // The n bytes at `at`, valid until the next call on this source; none when they are not all
    // there.
    virtual std::optional<std::span<const std::uint8_t>> view(std::uint64_t at, std::size_t n) = 0;

    bool has(std::uint64_t at, std::uint64_t n) const { return at <= size() && n <= size() - at; }
    // The n bytes at `at` as a cursor in `order` (valid until the next call), or none.
    std::optional<ByteCursor> cursor(std::uint64_t at, std::size_t n, ByteOrder order = ByteOrder::Big) {
        const auto v = view(at, n);
        if (!v) return std::nullopt;
        return ByteCursor(*v, order);
    }
    std::optional<std::uint16_t> u16(std::uint64_t at, ByteOrder order) {
        const auto v = view(at, 2);
        if (!v) return std::nullopt;
        return load16(v->data(), order);
    }
    std::optional<std::uint32_t> u32(std::uint64_t at, ByteOrder order) {
        const auto v = view(at, 4);
        if (!v) return std::nullopt;
        return load32(v->data(), order);
    }
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : b_(bytes) {}
    std::uint64_t size() const override { return b_.size(); }
    std::optional<std::span<const std::uint8_t>> view(std::uint64_t at, std::size_t n) override {
        if (!has(at, n)) return std::nullopt;
        return b_.subspan(static_cast<std::size_t>(at), n);
    }

private:
    std::span<const std::uint8_t> b_;
};

// A file read through one 8 KiB window; a larger request is read whole into a buffer of its own.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::filesystem::path& file);
    explicit FileSource(util::RegularFile opened) : fd_(std::move(opened.fd)), size_(opened.size) {}

    bool ok() const { return fd_.get() >= 0; }
    int descriptor() const { return fd_.get(); }
    // The file, open as it was given (or opened), for a reader of its own; the source reads no more.
    util::RegularFile release_file() && { return {std::move(fd_), size_}; }
    std::uint64_t size() const override { return size_; }
    std::optional<std::span<const std::uint8_t>> view(std::uint64_t at, std::size_t n) override;

private:
    bool read_at(std::uint64_t at, std::uint8_t* out, std::size_t n) const;
    util::UniqueFd fd_;
    std::uint64_t size_ = 0;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
    std::array<std::uint8_t, 8192> window_{};
    std::vector<std::uint8_t> large_;
};

// A part of another source, seen from its own offset 0 (a TIFF structure inside a container).
class SliceSource final : public ByteSource {
public:
    SliceSource(ByteSource& source, std::uint64_t at, std::uint64_t n)
        : s_(source), at_(at), n_(source.has(at, n) ? n : (at < source.size() ? source.size() - at : 0)) {}
    std::uint64_t size() const override { return n_; }
    std::optional<std::span<const std::uint8_t>> view(std::uint64_t at, std::size_t n) override {
        if (!has(at, n)) return std::nullopt;
        return s_.view(at_ + at, n);
    }

private:
    ByteSource& s_;
    std::uint64_t at_, n_;
};

}  // namespace pelvor::photo
