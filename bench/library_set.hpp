// A large library of small JPEG photos for the restart, rescan and regroup benchmark, the same
// on every run: `photos` files in 100 folders; of every ten, eight are photos of their own, one
// is a byte copy and one a half-size copy of an earlier photo. About four in ten pictures mix
// their hues so that no colour rules them, as in a real collection. Generated once into a
// folder and reused while its marker file is there.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "photo_set.hpp"

namespace pelvor::bench {

inline constexpr std::uint32_t kLibraryWidth = 480;
inline constexpr std::uint32_t kLibraryHeight = 360;
inline constexpr int kLibraryFolders = 100;

// What photo `i` of the library is: its own picture, or a copy of photo `source`.
struct LibraryItem {
    enum Kind { Own, ByteCopy, HalfCopy } kind = Own;
    std::size_t source = 0;
};

inline LibraryItem library_item(std::size_t i) {
    const std::size_t block = i / 10, slot = i % 10;
    if (block == 0 || slot < 8) return {};
    // An own photo of any earlier block, never a copy.
    const std::uint32_t r = mix(static_cast<std::uint32_t>(i) * 2654435761U + 17);
    const std::size_t from_block = r % block;
    const std::size_t from_slot = (r >> 16) % 8;
    return {slot == 8 ? LibraryItem::ByteCopy : LibraryItem::HalfCopy, from_block * 10 + from_slot};
}

inline std::filesystem::path library_file(const std::filesystem::path& dir, std::size_t i) {
    const auto folder = mix(static_cast<std::uint32_t>(i) + 0x9e3779b9U) % kLibraryFolders;
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%06zu.jpg", i);
    return dir / ("folder" + std::to_string(folder)) / name;
}

// RGB of a hue (degrees), a lightness 0..255 and a saturation 0..1.
inline std::array<int, 3> hue_rgb(int hue, int light, float sat) {
    const float h = static_cast<float>(hue % 360) / 60.0f;
    const float x = 1.0f - std::abs(std::fmod(h, 2.0f) - 1.0f);
    float r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
        case 0:
            r = 1, g = x;
            break;
        case 1:
            r = x, g = 1;
            break;
        case 2:
            g = 1, b = x;
            break;
        case 3:
            g = x, b = 1;
            break;
        case 4:
            r = x, b = 1;
            break;
        default:
            r = 1, b = x;
            break;
    }
    const auto ch = [&](float c) {
        return static_cast<int>(static_cast<float>(light) * (1.0f - sat + sat * c));
    };
    return {ch(r), ch(g), ch(b)};
}

// A 9 x 9 mosaic of random light, so that the photo hashes of unrelated pictures lie far apart,
// with soft cell edges and fine grain for the measures and for JPEG.
inline photo::Picture library_picture(std::size_t i) {
    const std::uint32_t seed = mix(static_cast<std::uint32_t>(i) * 7919U + 1);
    const bool colourless = seed % 100 < 40;
    const int hue = static_cast<int>(mix(seed + 1) % 360);
    std::array<std::array<int, 3>, 81> cell{};
    for (int k = 0; k < 81; ++k) {
        const std::uint32_t r = mix(seed * 131U + static_cast<std::uint32_t>(k));
        const int light = 70 + static_cast<int>(r % 170);
        if (colourless)
            cell[k] = hue_rgb(static_cast<int>((r >> 8) % 360), light, 0.55f);
        else if ((r >> 20) % 10 < 8)
            cell[k] = hue_rgb(hue + static_cast<int>((r >> 8) % 20), light, 0.6f);
        else
            cell[k] = {light, light, light};
    }
    photo::Picture p;
    p.width = kLibraryWidth;
    p.height = kLibraryHeight;
    p.layout = photo::PixelLayout::RGB;
    p.px8.resize(std::size_t{p.width} * p.height * 3);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        std::uint8_t* row = p.px8.data() + std::size_t{y} * p.width * 3;
        const std::uint32_t cy = y * 9 / p.height;
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint32_t cx = x * 9 / p.width;
            const int grain = static_cast<int>(mix(x * 2654435761U ^ y * 40503U ^ seed) & 15) - 8;
            const auto& c = cell[cy * 9 + cx];
            for (int k = 0; k < 3; ++k)
                row[x * 3 + k] = static_cast<std::uint8_t>(std::clamp(c[k] + grain, 0, 255));
        }
    }
    return p;
}

inline std::vector<std::uint8_t> library_jpeg(std::size_t i) {
    const LibraryItem item = library_item(i);
    if (item.kind == LibraryItem::Own) return encode_jpeg(library_picture(i), 85);
    const auto source = library_picture(item.source);
    if (item.kind == LibraryItem::ByteCopy) return encode_jpeg(source, 85);
    return encode_jpeg(photo::resize_triangle(source, kLibraryWidth / 2, kLibraryHeight / 2), 85);
}

// Makes the library in `dir` unless a complete one is there; in a complete one, writes again any
// photo that has gone (a window benchmark stopped between a move to the trash and its undo). Every
// file gets one fixed modification time, so a regenerated library is the same to the scan cache.
inline void ensure_library(const std::filesystem::path& dir, std::size_t photos) {
    const auto marker = dir / ".complete";
    const bool complete = std::filesystem::exists(marker);
    if (!complete) {
        std::filesystem::remove_all(dir);
        for (int f = 0; f < kLibraryFolders; ++f)
            std::filesystem::create_directories(dir / ("folder" + std::to_string(f)));
    }
    tbb::parallel_for(std::size_t{0}, photos, [&](std::size_t i) {
        const auto path = library_file(dir, i);
        if (complete && std::filesystem::exists(path)) return;
        write_bytes(path, library_jpeg(i));
        const timespec times[2] = {{1700000000, 0}, {1700000000 + static_cast<time_t>(i % 86400), 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    });
    if (!complete) std::ofstream(marker) << photos;
}

}  // namespace pelvor::bench
