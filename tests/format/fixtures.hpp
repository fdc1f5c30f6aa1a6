// Byte-level helpers for the container tests: hex, hand-built bodies and files, and sealed
// files under a cheap key derivation so that many can be opened quickly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/container.hpp"
#include "format/deflate.hpp"
#include "format/frame_sealer.hpp"
#include "util/sha256.hpp"

namespace pelvor::format::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes hex(std::string_view text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline void append_le64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::string message_of(const ProjectFailure& f) { return f.message(); }

// A small valid manifest: one root, `entries` entries named e0.jpg, e1.jpg...
inline Manifest small_manifest(int entries = 2) {
    Manifest m;
    m.name = "Trip";
    m.created = 1700000000;
    m.settings = {10, 0.0, 0.0};
    m.roots = {"/photos"};
    for (int i = 0; i < entries; ++i) {
        Entry e;
        e.path = "e" + std::to_string(i) + ".jpg";
        e.size = 1000 + static_cast<std::uint64_t>(i);
        e.taken = 1600000000 + i;
        e.kept = true;
        m.entries.push_back(e);
    }
    return m;
}

// The plaintext body of a manifest stored as raw DEFLATE (or as is) and the given blobs.
inline Bytes body_of(const Bytes& stored_manifest, const std::vector<Bytes>& blobs) {
    Bytes body;
    append_le64(body, stored_manifest.size());
    append(body, stored_manifest);
    for (const auto& b : blobs) {
        append_le64(body, b.size());
        append(body, b);
    }
    return body;
}

inline Bytes deflated(const Manifest& m) { return *deflate_raw(encode_manifest(m), kManifestLimit); }

inline ProjectHeader plain_header(std::uint64_t manifest_len, std::uint32_t blob_count, const Bytes& body) {
    ProjectHeader h;
    h.flags = 0;
    h.compression = Compression::Deflate;
    h.frame_len = 1048576;
    h.manifest_len = manifest_len;
    h.blob_count = blob_count;
    h.body_len = body.size();
    h.digest = util::sha256(body);
    return h;
}

// A plain file with the header's lengths and digest made to match whatever body is given.
inline Bytes plain_file(const ProjectHeader& header, const Bytes& body) {
    Bytes file = encode_header(header);
    append(file, body);
    return file;
}

inline constexpr KdfParams kCheapKdf = {1, 8192, 1, 1, {1, 2, 3}, {9, 8, 7}};

// A sealed file made with the given (cheap) key derivation and frame length.
inline Bytes sealed_file(const Manifest& m, const std::vector<Bytes>& blobs, std::string_view password,
                         std::uint32_t frame_len = 1048576, KdfParams kdf = kCheapKdf) {
    const Bytes stored = deflated(m);
    const Bytes body = body_of(stored, blobs);
    ProjectHeader h = plain_header(stored.size(), static_cast<std::uint32_t>(blobs.size()), body);
    h.flags = kFlagSealed;
    h.kdf = kdf;
    h.frame_len = frame_len;
    Bytes file = encode_header(h);
    const Bytes prefix = file;
    auto key = derive_key(password, kdf);
    FrameSealer sealer(*key, kdf.nonce, prefix);
    for (std::size_t at = 0; at < body.size(); at += frame_len) {
        const std::size_t n = std::min<std::size_t>(frame_len, body.size() - at);
        const std::span<const std::uint8_t> piece(body.data() + at, n);
        append(file, at + n == body.size() ? sealer.seal_last_frame(piece) : sealer.seal_next_frame(piece));
    }
    return file;
}

inline std::expected<OpenedProject, ProjectFailure> open_bytes(
    const Bytes& file, std::optional<std::string_view> password = std::nullopt) {
    MemorySource source(file);
    return unseal_project(source, password);
}

}  // namespace pelvor::format::test
