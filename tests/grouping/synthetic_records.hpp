// Synthetic scan records with the hash structure of a real photo collection: mostly unrelated
// shots, clusters of near copies, turned copies, byte-identical duplicates and RAW+JPEG twins.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "photo/record.hpp"

namespace pelvor::testing {

struct SyntheticMix {
    // When set, hashes come from a space of only this many low bits, so that near and chained
    // matches are everywhere: the leader rule is then what decides the groups.
    unsigned narrow_bits = 0;
};

inline std::vector<photo::Record> synthetic_records(std::size_t n, std::uint64_t seed,
                                                    SyntheticMix mix = {}) {
    std::mt19937_64 rng(seed);
    const auto random_hash = [&] {
        u128 h = u128{rng()} << 64 | rng();
        if (mix.narrow_bits > 0) h &= (u128{1} << mix.narrow_bits) - 1;
        return h;
    };
    const auto flip = [&](u128 h, unsigned bits) {
        for (unsigned k = 0; k < bits; ++k) h ^= u128{1} << (rng() % 128);
        return h;
    };
    const auto turned_of = [&](u128 h) { return std::array<u128, 3>{flip(h, 60), flip(h, 60), flip(h, 60)}; };
    std::vector<photo::Record> out;
    out.reserve(n);
    std::size_t serial = 0;
    const auto add = [&](u128 h, std::string ext = "jpg", std::string folder = "") {
        photo::Record r;
        if (folder.empty()) folder = "/photos/d" + std::to_string(rng() % 200);
        r.photo.name = "IMG_" + std::to_string(serial++) + "." + ext;
        r.photo.path = folder + "/" + r.photo.name;
        r.photo.preview = r.photo.path;
        r.photo.size = 500'000 + rng() % 20'000'000;
        r.photo.width = 4000;
        r.photo.height = 3000;
        r.photo.taken = 1'600'000'000 + static_cast<std::int64_t>(rng() % 100'000'000);
        r.photo.blur = static_cast<double>(rng() % 1000) / 10.0;
        r.phash = h;
        r.turned = turned_of(h);
        if (rng() % 4 == 0) r.sha = std::to_string(rng());
        out.push_back(std::move(r));
        return out.size() - 1;
    };
    while (out.size() < n) {
        const auto roll = rng() % 100;
        const u128 base = random_hash();
        if (roll < 55) {
            add(base);
        } else if (roll < 75) {  // near copies: resized, recompressed, lightly edited
            const auto copies = 1 + rng() % 4;
            add(base);
            for (std::size_t c = 0; c < copies && out.size() < n; ++c) add(flip(base, rng() % 40));
        } else if (roll < 85) {  // a copy turned by a quarter, half or three-quarter turn
            add(base);
            if (out.size() < n) {
                const auto i = add(random_hash());
                (*out[i].turned)[rng() % 3] = flip(base, rng() % 20);
            }
        } else if (roll < 93) {  // byte-identical duplicates
            const auto i = add(base);
            if (out.size() < n) {
                const auto j = add(base);
                out[i].sha = out[j].sha = "dup" + std::to_string(i);
                out[j].photo.size = out[i].photo.size;
            }
        } else {  // RAW and JPEG of one shot
            const std::string folder = "/photos/raw" + std::to_string(rng() % 50);
            const auto i = add(flip(base, rng() % 6), "CR2", folder);
            out[i].photo.kind = "CR2";
            if (out.size() < n) {
                const auto j = add(base, "jpg", folder);
                out[j].photo.name = out[i].photo.name.substr(0, out[i].photo.name.size() - 3) + "JPG";
                out[j].photo.path = folder + "/" + out[j].photo.name;
            }
        }
    }
    return out;
}

}  // namespace pelvor::testing
