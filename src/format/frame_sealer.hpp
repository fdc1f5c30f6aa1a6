// Password-derived keys and the authenticated frames of a sealed body: XChaCha20-Poly1305
// over each frame, a nonce of prefix, big-endian counter and last-frame byte, and the file's
// whole prefix as associated data.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "format/container_error.hpp"
#include "format/header.hpp"

namespace pelvor::format {

inline constexpr std::size_t kTagSize = 16;

// 32 key bytes, overwritten with zeros when the holder lets go of them.
class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    Key(Key&& other) noexcept;
    Key& operator=(Key&& other) noexcept;
    ~Key() { wipe(); }

    std::array<std::uint8_t, 32>& bytes() { return bytes_; }
    const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }
    void wipe();

private:
    std::array<std::uint8_t, 32> bytes_{};
};

// Argon2id, version 0x13, on the calling thread. The parameters have passed validate_header.
std::expected<Key, ContainerError> derive_key(std::string_view password, const KdfParams& params);

class FrameSealer {
public:
    FrameSealer(const Key& key, const std::array<std::uint8_t, 19>& nonce_prefix,
                std::span<const std::uint8_t> prefix);
    FrameSealer(const FrameSealer&) = delete;
    FrameSealer& operator=(const FrameSealer&) = delete;
    FrameSealer(FrameSealer&&) noexcept;
    FrameSealer& operator=(FrameSealer&&) = delete;
    ~FrameSealer();

    // `out` holds plain.size() + 16 bytes.
    void seal_next_frame(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out);
    void seal_last_frame(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out);
    // `out` holds sealed.size() - 16 bytes; nothing of it is to be used when this fails.
    std::expected<void, ContainerError> open_next_frame(std::span<const std::uint8_t> sealed,
                                                        std::span<std::uint8_t> out);
    std::expected<void, ContainerError> open_last_frame(std::span<const std::uint8_t> sealed,
                                                        std::span<std::uint8_t> out);

    std::vector<std::uint8_t> seal_next_frame(std::span<const std::uint8_t> plain);
    std::vector<std::uint8_t> seal_last_frame(std::span<const std::uint8_t> plain);

    std::uint32_t counter() const { return counter_; }
    // The nonce of the frame the counter stands at.
    std::array<std::uint8_t, 24> nonce(bool last) const;

private:
    void seal(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out, bool last);
    std::expected<void, ContainerError> open(std::span<const std::uint8_t> sealed,
                                             std::span<std::uint8_t> out, bool last);
    void finish();

    Key key_;
    std::array<std::uint8_t, 19> nonce_prefix_{};
    std::vector<std::uint8_t> prefix_;
    std::uint32_t counter_ = 0;
    bool done_ = false;
};

}  // namespace pelvor::format
