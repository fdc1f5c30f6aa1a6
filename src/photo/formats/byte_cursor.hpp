// Numbers read from outside bytes: one place for the byte orders, and a cursor whose every read
// is checked against the bytes it has, in 64-bit arithmetic that cannot wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pelvor::photo {

enum class ByteOrder : std::uint8_t { Little, Big };

// Unchecked loads for bytes already known to be there.
constexpr std::uint16_t load16(const std::uint8_t* p, ByteOrder o) {
    return static_cast<std::uint16_t>(o == ByteOrder::Big ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8));
}
constexpr std::uint32_t load24(const std::uint8_t* p, ByteOrder o) {
    return o == ByteOrder::Big ? (std::uint32_t{p[0]} << 16) | load16(p + 1, o)
                               : load16(p, o) | (std::uint32_t{p[2]} << 16);
}
constexpr std::uint32_t load32(const std::uint8_t* p, ByteOrder o) {
    return o == ByteOrder::Big ? (std::uint32_t{load16(p, o)} << 16) | load16(p + 2, o)
                               : load16(p, o) | (std::uint32_t{load16(p + 2, o)} << 16);
}
constexpr std::uint64_t load64(const std::uint8_t* p, ByteOrder o) {
    return o == ByteOrder::Big ? (std::uint64_t{load32(p, o)} << 32) | load32(p + 4, o)
                               : load32(p, o) | (std::uint64_t{load32(p + 4, o)} << 32);
}

// Random reads inside one span, in one byte order; a read that does not fit gives none.
class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes, ByteOrder order = ByteOrder::Big)
        : b_(bytes), order_(order) {}

    std::span<const std::uint8_t> bytes() const { return b_; }
    std::uint64_t size() const { return b_.size(); }
    ByteOrder order() const { return order_; }
    bool has(std::uint64_t at, std::uint64_t n) const { return at <= b_.size() && n <= b_.size() - at; }

    std::optional<std::uint8_t> u8(std::uint64_t at) const {
        if (!has(at, 1)) return std::nullopt;
        return b_[at];
    }
    std::optional<std::uint16_t> u16(std::uint64_t at) const {
        if (!has(at, 2)) return std::nullopt;
        return load16(b_.data() + at, order_);
    }
    std::optional<std::uint32_t> u32(std::uint64_t at) const {
        if (!has(at, 4)) return std::nullopt;
        return load32(b_.data() + at, order_);
    }
    std::optional<std::uint64_t> u64(std::uint64_t at) const {
        if (!has(at, 8)) return std::nullopt;
        return load64(b_.data() + at, order_);
    }
    std::optional<std::span<const std::uint8_t>> slice(std::uint64_t at, std::uint64_t n) const {
        if (!has(at, n)) return std::nullopt;
        return b_.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
    }

private:
    std::span<const std::uint8_t> b_;
    ByteOrder order_;
};

}  // namespace pelvor::photo
