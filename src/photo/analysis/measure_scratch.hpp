// Memory that the photos measured one after another lend each other: the bytes of the file, the whole grey of
// a large photo when faces are looked for, the rows handed from the decoder, the picture of a photo that is
// turned upright or of a small JPEG, the reductions' running sums and samples, the blurs of the sharpness
// measures and the face detector's input. Fresh, each would cost its pages' faults and zeroing on every
// photo; lent on, at most what it grows by is zeroed (every byte the measures read is written first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "photo/formats/file_bytes.hpp"
#include "photo/measure/sharpness.hpp"
#include "photo/reductions.hpp"
#include "util/unset_allocator.hpp"

namespace pelvor::photo {

struct MeasureScratch {
    // Lends on only what photos of some 30 megapixels take: a buffer that a larger photo grew goes
    // with it, so that the threads of a scan keep little memory outside the picture budget.
    void trim() {
        const auto fits = [](const auto& v) { return v.capacity() * sizeof(v[0]) <= kLentAtMost; };
        const auto trim_one = [&](auto& v) {
            if (!fits(v)) v = std::remove_reference_t<decltype(v)>();
        };
        trim_one(file);
        trim_one(grey);
        trim_one(strip);
        trim_one(stored);
        trim_one(picture);
        trim_one(detector_input);
        for (auto& b : blurs) trim_one(b);
    }
    static constexpr std::size_t kLentAtMost = std::size_t{32} << 20;

    FileBytes file;
    std::vector<std::uint8_t> grey;
    std::vector<std::uint8_t> strip;
    util::UnsetBytes stored;            // the decoder writes every byte of a turned photo before any is read
    std::vector<std::uint8_t> picture;  // a small JPEG's, whose every byte the decoder writes
    ReductionMemory reductions;
    std::vector<float> detector_input;
    BlurMemory blurs;
};

}  // namespace pelvor::photo
