// Small record builders for the grouping tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "photo/record.hpp"
#include "support/temp_dir.hpp"
#include "util/emitter.hpp"

namespace pelvor::testing {

// Takes the name as the text after the last '/', or the whole path when there is none, so
// "/a/IMG_1.JPG" gives name "IMG_1.JPG"; the preview is the path itself.
inline photo::Record record(std::string path, std::uint64_t size = 1000) {
    photo::Record r;
    r.photo.path = std::move(path);
    const auto slash = r.photo.path.rfind('/');
    r.photo.name = slash == std::string::npos ? r.photo.path : r.photo.path.substr(slash + 1);
    r.photo.preview = r.photo.path;
    r.photo.size = size;
    return r;
}

// Puts hi in the upper 64 bits and lo in the lower, so hash128(1, 2) is 2^64 + 2.
inline u128 hash128(std::uint64_t hi, std::uint64_t lo) { return u128{hi} << 64 | lo; }

// A hash that differs from `base` in its lowest `bits` bits (bits < 64).
inline u128 flip_low(u128 base, unsigned bits) {
    // Zero bits is special-cased because shifting a 64-bit value by 64 is undefined; bits = 3
    // gives mask 0b111, a distance of exactly 3 from base.
    return base ^ (bits == 0 ? u128{0} : u128{(~std::uint64_t{0}) >> (64 - bits)});
}

inline photo::Record with_hash(photo::Record r, u128 h) {
    r.phash = h;
    return r;
}

inline photo::Record with_sha(photo::Record r, std::string sha) {
    r.sha = std::move(sha);
    return r;
}

// Keeps every event sent, from any thread.
class RecordingEmitter final : public Emitter {
public:
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        // Serialises concurrent emits so appends to events never race.
        std::lock_guard lock(mutex);
        events.emplace_back(name, payload);
    }
    std::mutex mutex;
    // Written under mutex; read it only under that lock or once no emits are running.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
};

}  // namespace pelvor::testing
