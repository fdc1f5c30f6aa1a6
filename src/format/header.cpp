#include "format/header.hpp"

#include <algorithm>
#include <string_view>

#include "format/cbor_reader.hpp"
#include "format/cbor_writer.hpp"

namespace pelvor::format {

namespace {

bool key_is(std::span<const std::uint8_t> key, std::string_view name) {
    return std::equal(key.begin(), key.end(), name.begin(), name.end(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

// Fields seen so far, one bit each, so a repeated field is refused.
struct Seen {
    std::uint32_t bits = 0;
    bool first(int field) {
        const std::uint32_t bit = 1u << field;
        if (bits & bit) return false;
        bits |= bit;
        return true;
    }
    bool has(int field) const { return (bits & (1u << field)) != 0; }
};

bool decode_kdf(CborReader& r, KdfParams& out) {
    CborReader::Container map;
    if (!r.enter_map(2, map)) return false;
    Seen seen;
    while (r.next(map)) {
        std::span<const std::uint8_t> key;
        if (!r.key(key)) return false;
        std::uint64_t v = 0;
        int field = -1;
        bool ok = true;
        if (key_is(key, "algorithm")) {
            field = 0;
            ok = r.unsigned_int(0xFF, v);
            out.algorithm = static_cast<std::uint8_t>(v);
        } else if (key_is(key, "m_kib")) {
            field = 1;
            ok = r.unsigned_int(0xFFFFFFFF, v);
            out.m_kib = static_cast<std::uint32_t>(v);
        } else if (key_is(key, "t")) {
            field = 2;
            ok = r.unsigned_int(0xFFFFFFFF, v);
            out.t = static_cast<std::uint32_t>(v);
        } else if (key_is(key, "p")) {
            field = 3;
            ok = r.unsigned_int(0xFFFFFFFF, v);
            out.p = static_cast<std::uint32_t>(v);
        } else if (key_is(key, "salt")) {
            field = 4;
            ok = r.fixed_bytes(out.salt);
        } else if (key_is(key, "nonce")) {
            field = 5;
            ok = r.fixed_bytes(out.nonce);
        } else {
            ok = r.skip(3);
        }
        if (!ok || (field >= 0 && !seen.first(field))) return false;
    }
    return seen.bits == 0x3F;
}

bool decode_header(std::span<const std::uint8_t> bytes, ProjectHeader& out) {
    CborReader r(bytes);
    CborReader::Container map;
    if (!r.enter_map(1, map)) return false;
    Seen seen;
    while (r.next(map)) {
        std::span<const std::uint8_t> key;
        if (!r.key(key)) return false;
        std::uint64_t v = 0;
        int field = -1;
        bool ok = true;
        if (key_is(key, "flags")) {
            field = 0;
            ok = r.unsigned_int(0xFFFFFFFF, v);
            out.flags = static_cast<std::uint32_t>(v);
        } else if (key_is(key, "compression")) {
            field = 1;
            std::string text;
            ok = r.text(text);
            if (text == "None")
                out.compression = Compression::None;
            else if (text == "Deflate")
                out.compression = Compression::Deflate;
            else
                ok = false;
        } else if (key_is(key, "kdf")) {
            field = 2;
            if (r.null_or_undefined(false)) {
                out.kdf.reset();
            } else {
                out.kdf.emplace();
                ok = decode_kdf(r, *out.kdf);
            }
        } else if (key_is(key, "frame_len")) {
            field = 3;
            ok = r.unsigned_int(0xFFFFFFFF, v);
            out.frame_len = static_cast<std::uint32_t>(v);
        } else if (key_is(key, "manifest_len")) {
            field = 4;
            ok = r.unsigned_int(UINT64_MAX, out.manifest_len);
        } else if (key_is(key, "blob_count")) {
            field = 5;
            ok = r.unsigned_int(0xFFFFFFFF, v);
            out.blob_count = static_cast<std::uint32_t>(v);
        } else if (key_is(key, "body_len")) {
            field = 6;
            ok = r.unsigned_int(UINT64_MAX, out.body_len);
        } else if (key_is(key, "digest")) {
            field = 7;
            ok = r.fixed_bytes(out.digest);
        } else {
            ok = r.skip(2);
        }
        if (!ok || (field >= 0 && !seen.first(field))) return false;
    }
    // Every field but "kdf" must be there; a missing "kdf" is null.
    return (seen.bits | 0x04) == 0xFF;
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::expected<HeaderRead, ContainerError> read_header(std::span<const std::uint8_t> file_start) {
    if (file_start.size() < kLeadIn || !std::equal(kMagic.begin(), kMagic.end(), file_start.begin()))
        return std::unexpected(ContainerError::not_project());
    const std::uint16_t version = le16(file_start.data() + 8);
    if (version != kFormatVersion) return std::unexpected(ContainerError::newer_format(version));
    const std::uint32_t length = le32(file_start.data() + 10);
    if (length == 0 || length > kMaxHeaderLength)
        return std::unexpected(ContainerError::malformed_header(problem::kHeaderLength));
    if (file_start.size() - kLeadIn < length)
        return std::unexpected(ContainerError::malformed_header(problem::kTruncatedHeader));
    HeaderRead out;
    if (!decode_header(file_start.subspan(kLeadIn, length), out.header))
        return std::unexpected(ContainerError::malformed_header(problem::kUndecodable));
    if (auto valid = validate_header(out.header); !valid) return std::unexpected(valid.error());
    out.prefix_len = kLeadIn + length;
    return out;
}

std::expected<void, ContainerError> validate_header(const ProjectHeader& h) {
    auto header_error = [](const char* p) { return std::unexpected(ContainerError::malformed_header(p)); };
    if (h.flags >= 8) return header_error(problem::kUnknownFlag);
    if (h.kdf) {
        if (!h.sealed()) return header_error(problem::kKdfOnPlain);
        if (h.kdf->algorithm != 1) return header_error(problem::kUnknownKdf);
        if (h.kdf->m_kib < 8192 || h.kdf->m_kib > 1048576) return header_error(problem::kMemoryCost);
        if (h.kdf->t < 1 || h.kdf->t > 16 || h.kdf->p < 1 || h.kdf->p > 8) return header_error(problem::kTimeCost);
    } else if (h.sealed()) {
        return header_error(problem::kNoKdf);
    }
    if (h.frame_len < 1 || h.frame_len > 16777216) return header_error(problem::kFrameLength);
    if (h.manifest_len < 1 || h.manifest_len > kManifestLimit)
        return std::unexpected(ContainerError::too_large(kManifestLimit));
    if (h.blob_count > kBlobLimit) return std::unexpected(ContainerError::too_large(kBlobLimit));
    if (h.body_len > kBodyLimit) return std::unexpected(ContainerError::too_large(kBodyLimit));
    if (h.manifest_len + 8 > h.body_len) return header_error(problem::kManifestPastBody);
    return {};
}

std::vector<std::uint8_t> encode_header(const ProjectHeader& h) {
    std::vector<std::uint8_t> out(kLeadIn);
    std::copy(kMagic.begin(), kMagic.end(), out.begin());
    out[8] = kFormatVersion & 0xFF;
    out[9] = kFormatVersion >> 8;
    CborWriter w(out);
    w.map(8);
    w.text("flags");
    w.unsigned_int(h.flags);
    w.text("compression");
    w.text(h.compression == Compression::Deflate ? "Deflate" : "None");
    w.text("kdf");
    if (h.kdf) {
        w.map(6);
        w.text("algorithm");
        w.unsigned_int(h.kdf->algorithm);
        w.text("m_kib");
        w.unsigned_int(h.kdf->m_kib);
        w.text("t");
        w.unsigned_int(h.kdf->t);
        w.text("p");
        w.unsigned_int(h.kdf->p);
        w.text("salt");
        w.bytes(h.kdf->salt);
        w.text("nonce");
        w.bytes(h.kdf->nonce);
    } else {
        w.null();
    }
    w.text("frame_len");
    w.unsigned_int(h.frame_len);
    w.text("manifest_len");
    w.unsigned_int(h.manifest_len);
    w.text("blob_count");
    w.unsigned_int(h.blob_count);
    w.text("body_len");
    w.unsigned_int(h.body_len);
    w.text("digest");
    w.bytes(h.digest);
    const auto length = static_cast<std::uint32_t>(out.size() - kLeadIn);
    for (int i = 0; i < 4; ++i) out[10 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    return out;
}

}  // namespace pelvor::format
