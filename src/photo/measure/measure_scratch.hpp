// Memory that the photos measured one after another lend each other: the whole grey of a large
// photo when faces are looked for, the rows handed from the decoder, the picture of a photo that
// is turned upright, the reductions' running sums and the face detector's input. Fresh, each would cost its
// pages' faults and zeroing on every photo; lent on, none is zeroed again (every byte the measures read is
// written first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "photo/measure/reductions.hpp"

namespace pelvor::photo {

struct MeasureScratch {
    std::vector<std::uint8_t> grey;
    std::vector<std::uint8_t> strip;
    // Never zeroed: the decoder writes every byte it holds of a photo before any is read.
    std::unique_ptr<std::uint8_t[]> stored;
    std::size_t stored_size = 0;
    FloatMemory reductions;
    std::vector<float> detector_input;
};

}  // namespace pelvor::photo
