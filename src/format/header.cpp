/*
 * Reads and writes a project file's prefix. The prefix is a 14-byte lead-in (magic, a
 * little-endian 16-bit version and a little-endian 32-bit header length) followed by that many
 * bytes of a CBOR map. read_header checks the lead-in, passes the map bytes to decode_header, then
 * runs validate_header, so any header it returns has passed every range check. The decoders match
 * fields by key name, not by position. Each field sets a numbered bit, and the bits are compared
 * with a mask of required fields. encode_header writes the same layout and fills in the length
 * bytes last, because the length is only known once the map is encoded.
 */
#include "format/header.hpp"

#include <algorithm>
#include <string_view>

#include "format/cbor_reader.hpp"
#include "format/cbor_record.hpp"
#include "format/cbor_writer.hpp"

namespace pelvor::format {

namespace {

// Decodes the nested kdf map at level 2, one below the header map. Mask 0x3F sets bits 0 through
// 5, so all six fields are required. Keys not named here come back as Unknown.
bool decode_kdf(CborReader& r, KdfParams& out) {
    return read_record(
        r, 2,
        [&](std::span<const std::uint8_t> key, Seen& seen) {
            if (key_is(key, "algorithm")) {
                std::uint64_t v = 0;
                // The bound 0xFF keeps the value within uint8_t, so the narrowing cast loses
                // nothing once ok is true. A failed read is reported through field.
                const bool ok = r.unsigned_int(0xFF, v);
                out.algorithm = static_cast<std::uint8_t>(v);
                return field(seen, 0, ok);
            }
            if (key_is(key, "m_kib")) return field(seen, 1, r.unsigned_32(out.m_kib));
            if (key_is(key, "t")) return field(seen, 2, r.unsigned_32(out.t));
            if (key_is(key, "p")) return field(seen, 3, r.unsigned_32(out.p));
            if (key_is(key, "salt")) return field(seen, 4, r.fixed_bytes(out.salt));
            if (key_is(key, "nonce")) return field(seen, 5, r.fixed_bytes(out.nonce));
            return FieldRead::Unknown;
        },
        0x3F);
}

// Compression is stored as its text name. Any other text, or an item that is not text, fails the
// whole header.
bool compression(CborReader& r, Compression& out) {
    std::string text;
    if (!r.text(text)) return false;
    if (text == "None")
        out = Compression::None;
    else if (text == "Deflate")
        out = Compression::Deflate;
    else
        return false;
    return true;
}

// Decodes the header map at level 1. Mask 0xFB sets every bit from 0 to 7 except bit 2, the kdf
// field's index.
bool decode_header(std::span<const std::uint8_t> bytes, ProjectHeader& out) {
    CborReader r(bytes);
    // Every field but "kdf" must be there; a missing "kdf" is null.
    return read_record(
        r, 1,
        [&](std::span<const std::uint8_t> key, Seen& seen) {
            if (key_is(key, "flags")) return field(seen, 0, r.unsigned_32(out.flags));
            if (key_is(key, "compression")) return field(seen, 1, compression(r, out.compression));
            if (key_is(key, "kdf")) {
                // A null or undefined kdf clears the optional, and the field still counts as seen.
                if (r.null_or_undefined(false)) {
                    out.kdf.reset();
                    return field(seen, 2, true);
                }
                // The optional is engaged first so decode_kdf can fill it in place.
                out.kdf.emplace();
                return field(seen, 2, decode_kdf(r, *out.kdf));
            }
            if (key_is(key, "frame_len")) return field(seen, 3, r.unsigned_32(out.frame_len));
            if (key_is(key, "manifest_len"))
                return field(seen, 4, r.unsigned_int(UINT64_MAX, out.manifest_len));
            if (key_is(key, "blob_count")) return field(seen, 5, r.unsigned_32(out.blob_count));
            if (key_is(key, "body_len")) return field(seen, 6, r.unsigned_int(UINT64_MAX, out.body_len));
            if (key_is(key, "digest")) return field(seen, 7, r.fixed_bytes(out.digest));
            return FieldRead::Unknown;
        },
        0xFB);
}

// Little-endian readers for the version and length in the lead-in, matching the byte order
// encode_header writes.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::expected<HeaderRead, ContainerError> read_header(std::span<const std::uint8_t> file_start) {
    // The magic fills the first 8 bytes. The size check before it guarantees that all 14 lead-in
    // bytes can be read.
    if (file_start.size() < kLeadIn || !std::equal(kMagic.begin(), kMagic.end(), file_start.begin()))
        return std::unexpected(ContainerError::not_project());
    const std::uint16_t version = le16(file_start.data() + 8);
    // Only kFormatVersion itself is accepted. Any other value goes back through newer_format with
    // the version that was read.
    if (version != kFormatVersion) return std::unexpected(ContainerError::newer_format(version));
    const std::uint32_t length = le32(file_start.data() + 10);
    // A zero length, or one above 65536, is rejected before anything is sliced.
    if (length == 0 || length > kMaxHeaderLength)
        return std::unexpected(ContainerError::malformed_header(problem::kHeaderLength));
    // The subtraction cannot wrap because the size is at least kLeadIn here. Example: 100 bytes
    // with a length of 90 leaves only 86 after the lead-in, so the header is truncated.
    if (file_start.size() - kLeadIn < length)
        return std::unexpected(ContainerError::malformed_header(problem::kTruncatedHeader));
    HeaderRead out;
    if (!decode_header(file_start.subspan(kLeadIn, length), out.header))
        return std::unexpected(ContainerError::malformed_header(problem::kUndecodable));
    if (auto valid = validate_header(out.header); !valid) return std::unexpected(valid.error());
    // prefix_len is where the body starts. A 200-byte header gives 214.
    out.prefix_len = kLeadIn + length;
    return out;
}

std::expected<void, ContainerError> validate_header(const ProjectHeader& h) {
    auto header_error = [](const char* p) { return std::unexpected(ContainerError::malformed_header(p)); };
    // The known flags are 1, 2 and 4, so any value of 8 or more sets an unknown bit.
    if (h.flags >= 8) return header_error(problem::kUnknownFlag);
    // A kdf block must appear exactly when the sealed flag is set. Its costs must be in range:
    // memory 8192 to 1048576 KiB, t 1 to 16, p 1 to 8.
    if (h.kdf) {
        if (!h.sealed()) return header_error(problem::kKdfOnPlain);
        if (h.kdf->algorithm != 1) return header_error(problem::kUnknownKdf);
        if (h.kdf->m_kib < 8192 || h.kdf->m_kib > 1048576) return header_error(problem::kMemoryCost);
        if (h.kdf->t < 1 || h.kdf->t > 16 || h.kdf->p < 1 || h.kdf->p > 8)
            return header_error(problem::kTimeCost);
    } else if (h.sealed()) {
        return header_error(problem::kNoKdf);
    }
    // Requiring frame_len of at least 1 also keeps frame_count in the reader from dividing by
    // zero.
    if (h.frame_len < 1 || h.frame_len > 16777216) return header_error(problem::kFrameLength);
    // Size limits are reported through too_large carrying the limit, not as a malformed header.
    if (h.manifest_len < 1 || h.manifest_len > kManifestLimit)
        return std::unexpected(ContainerError::too_large(kManifestLimit));
    if (h.blob_count > kBlobLimit) return std::unexpected(ContainerError::too_large(kBlobLimit));
    if (h.body_len > kBodyLimit) return std::unexpected(ContainerError::too_large(kBodyLimit));
    // The body must hold the manifest plus at least 8 more bytes. For example, manifest_len 100
    // needs body_len of 108 or more.
    if (h.manifest_len + 8 > h.body_len) return header_error(problem::kManifestPastBody);
    return {};
}

std::vector<std::uint8_t> encode_header(const ProjectHeader& h) {
    // The vector starts as 14 zero bytes. The writer appends the CBOR map after them, and bytes 10
    // to 13 are filled in at the end.
    std::vector<std::uint8_t> out(kLeadIn);
    std::copy(kMagic.begin(), kMagic.end(), out.begin());
    out[8] = kFormatVersion & 0xFF;
    out[9] = kFormatVersion >> 8;
    CborWriter w(out);
    // The count of 8 must match the number of key/value pairs written below.
    w.map(8);
    w.text("flags");
    w.unsigned_int(h.flags);
    w.text("compression");
    w.text(h.compression == Compression::Deflate ? "Deflate" : "None");
    w.text("kdf");
    if (h.kdf) {
        // Six pairs follow, one per KdfParams field, all of which the decoder requires.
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
    // This is the length of the CBOR map alone. It is stored little-endian at bytes 10 to 13,
    // where le32 in read_header reads it back.
    const auto length = static_cast<std::uint32_t>(out.size() - kLeadIn);
    for (int i = 0; i < 4; ++i) out[10 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    return out;
}

}  // namespace pelvor::format
