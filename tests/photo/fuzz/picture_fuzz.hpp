// What the fuzz targets of the picture decoders share. Inputs whose headers declare a large
// picture are left to the decoders' own tests: a few bytes may rightly declare a picture of
// hundreds of megabytes, and the fuzzer keeps to pictures it can make thousands of a second.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "photo/formats/byte_source.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/formats/probes.hpp"

namespace pelvor::photo::fuzz {

constexpr std::uint64_t kLargestPixels = 1u << 22;

// Whether the header the probe reads declares at most kLargestPixels (or nothing it can read,
// which the decoder must refuse itself).
inline bool small_enough(std::span<const std::uint8_t> bytes,
                         std::optional<PixelSize> (*probe)(ByteSource&)) {
    MemorySource source(bytes);
    const auto size = probe(source);
    return !size || std::uint64_t{size->first} * size->second <= kLargestPixels;
}

// A picture that is answered holds exactly the samples its size and layout call for.
inline void expect_whole(const Picture& p) {
    const std::size_t samples = std::size_t{p.width} * p.height * p.channels();
    const std::size_t held = p.bits == 16 ? p.px16.size() : p.px8.size();
    if (p.width == 0 || p.height == 0 || held != samples || (p.bits != 8 && p.bits != 16)) std::abort();
}

inline void expect_whole(const Decoded& d) {
    if (d) expect_whole(*d);
}

}  // namespace pelvor::photo::fuzz
