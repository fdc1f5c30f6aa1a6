// The records that carry one photo through the program: what the page sees (Photo) and
// what the scan stores, caches and groups (Record).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace pelvor {

using u128 = unsigned __int128;

namespace photo {

// Raw bad-shot measures of one photo; a measure that could not be computed is absent.
struct Measurements {
    std::optional<double> focus;
    std::optional<double> face_sharpness;
    std::optional<float> soft_share;
    std::optional<std::uint16_t> faces;
    std::optional<std::uint16_t> faces_closed;
    std::optional<float> closed_eyes;
    std::optional<float> underexposed;
    std::optional<float> overexposed;
    bool operator==(const Measurements&) const = default;
};

// The verdicts shown to the user; empty in every record a scan builds.
struct BadShot {
    std::optional<float> blur;
    std::optional<float> closed_eyes;
    std::optional<float> underexposed;
    std::optional<float> overexposed;
    std::optional<std::uint16_t> faces;
    std::optional<std::uint16_t> faces_closed;
    bool operator==(const BadShot&) const = default;
};

// Dominant hue in degrees and the share of the picture it covers (0..1).
struct Colour {
    float hue = 0.0f;
    float coverage = 0.0f;
    bool operator==(const Colour&) const = default;
};

// One photo as the page sees it. Field order is the JSON key order.
struct Photo {
    std::string path;
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int64_t taken = 0;      // Unix seconds, 0 when unknown
    std::optional<double> blur;  // the sharpness score; none when the photo was not decoded
    std::string preview;
    std::optional<std::string> thumb;
    Measurements measurements;
    BadShot bad_shot;
    bool library = false;
    bool missing = false;
    std::optional<double> lat;
    std::optional<double> lon;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> preview_dims;
    std::string format;  // the upper-case extension: JPG, HEIC, CR3…
    std::optional<std::string> device;
    std::optional<Colour> colour;
    std::optional<std::string> kind;  // the upper-case extension of a camera RAW file, else none
    bool operator==(const Photo&) const = default;
};

// A Photo with its content hash and photo hashes: the unit a scan stores.
struct Record {
    Photo photo;
    std::optional<std::string> sha;             // 64 lower-case hex digits
    std::optional<u128> phash;                  // low 64 bits = first word
    std::optional<std::array<u128, 3>> turned;  // turned by 90, 180, 270 degrees clockwise
    // What tells an original from the copies made of it later: whether `photo.taken` is only the
    // file's modification time (the photo holds no capture date), and that time when it was read.
    bool taken_from_file = false;
    std::optional<std::int64_t> modified;  // whole Unix seconds
    bool operator==(const Record&) const = default;
};

// An independent copy of a photo (every text duplicated).
inline Photo clone_photo(const Photo& p) { return p; }

}  // namespace photo
}  // namespace pelvor
