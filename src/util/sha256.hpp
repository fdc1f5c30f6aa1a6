#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelvor::util {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view text);
// 64 lower-case hexadecimal digits.
std::string to_hex(std::span<const std::uint8_t> bytes);
// The digest a text of 64 hexadecimal digits writes, as a record's content hash is written; none
// for any other text.
std::optional<Sha256Digest> digest_from_hex(std::string_view text);

// Incremental hashing for streams.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::span<const std::uint8_t> bytes);
    // The digest of the bytes so far; hashing can go on.
    Sha256Digest peek() const;
    Sha256Digest finish();

private:
    void* ctx_;
};

}  // namespace pelvor::util
