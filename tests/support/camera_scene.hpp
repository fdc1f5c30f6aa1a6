// Camera-like pictures for end-to-end tests of the keeper: a scene with soft light, hard-edged
// discs and fine grain, different for every seed, and files dated like a camera's.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "photo/fixtures.hpp"

namespace pelvor::test {

inline photo::Picture scene(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    photo::testing::Buf px(std::size_t{w} * h * 3);
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    struct Disc {
        std::int64_t x, y, r2;
        std::uint8_t c[3];
    };
    std::vector<Disc> discs;
    for (int k = 0; k < 12; ++k) {
        const std::int64_t r = w / 40 + next() % (w / 10);
        discs.push_back(
            {next() % w,
             next() % h,
             r * r,
             {std::uint8_t(next() >> 24), std::uint8_t(next() >> 24), std::uint8_t(next() >> 24)}});
    }
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            int c[3] = {int(60 + x * 100 / w), int(80 + y * 90 / h), int(150 - x * 60 / w)};
            for (const auto& d : discs) {
                const std::int64_t dx = x - d.x, dy = y - d.y;
                if (dx * dx + dy * dy < d.r2)
                    for (int i = 0; i < 3; ++i) c[i] = d.c[i];
            }
            const int grain = int(next() >> 29) - 4;
            for (int i = 0; i < 3; ++i)
                px[(std::size_t{y} * w + x) * 3 + i] = std::uint8_t(std::clamp(c[i] + grain, 0, 255));
        }
    return photo::testing::picture8(w, h, photo::PixelLayout::RGB, std::move(px));
}

// Writes the file and gives it `t` (Unix seconds) as its access and modification times.
inline void dated(const std::filesystem::path& file, const photo::testing::Buf& bytes, std::int64_t t) {
    photo::testing::write_file(file, bytes);
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

}  // namespace pelvor::test
