// The record of a project inside its file: name, settings, roots, one entry per photo, groups.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/cbor_item.hpp"
#include "format/container_error.hpp"

namespace pelvor::format {

struct ManifestSettings {
    std::uint32_t similarity_threshold = 0;
    double blur_threshold = 0;
    double face_threshold = 0;

    friend bool operator==(const ManifestSettings&, const ManifestSettings&) = default;
};

struct Entry {
    std::uint32_t root = 0;
    std::string path;  // relative to the root, '/' between components
    std::uint64_t size = 0;
    std::optional<std::string> sha;
    std::optional<std::string> phash;
    std::int64_t taken = 0;
    std::optional<double> blur;
    std::optional<CborItem> bad_shot;
    std::optional<CborItem> extra;
    bool kept = false;
    std::optional<std::uint32_t> thumbnail;  // blob indices
    std::optional<std::uint32_t> original;

    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Group {
    std::vector<std::uint32_t> members;  // entry indices
    std::uint32_t suggested = 0;         // index into members
    std::string kind;

    friend bool operator==(const Group&, const Group&) = default;
};

struct Manifest {
    std::string name;
    std::int64_t created = 0;
    ManifestSettings settings;
    std::vector<std::string> roots;
    std::vector<Entry> entries;
    std::vector<Group> groups;

    friend bool operator==(const Manifest&, const Manifest&) = default;
};

// Why a manifest did not decode. Never shown: it always becomes Unreadable.
struct ManifestDecodeError {
    friend bool operator==(ManifestDecodeError, ManifestDecodeError) { return true; }
};

std::vector<std::uint8_t> encode_manifest(const Manifest& manifest);
// The first CBOR item of the bytes, as a manifest; bytes after it are ignored.
std::expected<Manifest, ManifestDecodeError> decode_manifest(std::span<const std::uint8_t> bytes);
inline ContainerError to_unreadable(ManifestDecodeError) { return ContainerError::unreadable(); }

}  // namespace pelvor::format
