// Small real JPEG files for scan tests, different for every seed; grey ones have no dominant
// colour.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "photo/formats/decoders.hpp"

namespace pelvor::test {

// Builds an RGB picture of w by h pixels, encodes it as a JPEG at quality 90 and writes the bytes
// to path, creating any missing parent folders first.
inline void write_jpeg(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h, int seed,
                       bool grey = false) {
    photo::Picture p;
    p.width = w;
    p.height = h;
    p.layout = photo::PixelLayout::RGB;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            if (grey) {
                // Grey pixels use one value for all three channels: x*200/w ramps across a row and
                // seed*30 shifts the whole pattern, so seed 1 at x=0, y=0 gives 30.
                const auto v = std::uint8_t((x * 200 / w + y * 3 + seed * 30) % 256);
                p.px8.insert(p.px8.end(), {v, v, v});
            } else {
                // Red stays from 200 to 249, green stays below 90, and blue alternates between 0
                // and 60 in 8-pixel squares, so red is the highest channel in every pixel.
                p.px8.insert(p.px8.end(),
                             {std::uint8_t(200 + (x * 50 / w)), std::uint8_t((y * 3 + seed * 30) % 90),
                              std::uint8_t(((x / 8 + y / 8) % 2) * 60)});
            }
    const auto bytes = photo::encode_jpeg(p, 90);
    // If encoding fails, ASSERT_TRUE returns from this void function only, so no file is written
    // and the test is marked failed.
    ASSERT_TRUE(bytes);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
}

}  // namespace pelvor::test
