// The fixed lead-in and the CBOR header of a project file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "format/container_error.hpp"

namespace pelvor::format {

inline constexpr std::array<std::uint8_t, 8> kMagic = {'P', 'E', 'L', 'V', 'O', 'R', 0x1A, 0x00};
inline constexpr std::uint16_t kFormatVersion = 1;
inline constexpr std::size_t kLeadIn = 14;  // magic, version, header length
inline constexpr std::uint32_t kMaxHeaderLength = 65536;
inline constexpr std::size_t kMaxPrefix = kLeadIn + kMaxHeaderLength;  // enough to read any header

inline constexpr std::uint32_t kFlagSealed = 1;
inline constexpr std::uint32_t kFlagThumbnails = 2;
inline constexpr std::uint32_t kFlagOriginals = 4;

enum class Compression : std::uint8_t { None, Deflate };

struct KdfParams {
    std::uint8_t algorithm = 1;  // Argon2id
    std::uint32_t m_kib = 0;
    std::uint32_t t = 0;
    std::uint32_t p = 0;
    std::array<std::uint8_t, 16> salt{};
    std::array<std::uint8_t, 19> nonce{};

    friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

struct ProjectHeader {
    std::uint32_t flags = 0;
    Compression compression = Compression::Deflate;
    std::optional<KdfParams> kdf;
    std::uint32_t frame_len = 0;
    std::uint64_t manifest_len = 0;
    std::uint32_t blob_count = 0;
    std::uint64_t body_len = 0;
    std::array<std::uint8_t, 32> digest{};

    bool sealed() const { return (flags & kFlagSealed) != 0; }
    friend bool operator==(const ProjectHeader&, const ProjectHeader&) = default;
};

struct HeaderRead {
    ProjectHeader header;
    std::size_t prefix_len = 0;  // 14 + H: where the body begins
};

// The first bytes of a file (at least its whole prefix) to its checked header.
std::expected<HeaderRead, ContainerError> read_header(std::span<const std::uint8_t> file_start);
std::expected<void, ContainerError> validate_header(const ProjectHeader& header);
// The prefix: magic, version, header length and the encoded header.
std::vector<std::uint8_t> encode_header(const ProjectHeader& header);

}  // namespace pelvor::format
