// Memory that the photos measured one after another lend each other: the whole grey of a large
// photo when faces are looked for, the rows handed from the decoder, the reductions' running
// sums and the face detector's input. Fresh, each would cost its pages' faults and zeroing on
// every photo; lent on, none is zeroed again (every byte the measures read is written first).
#pragma once

#include <cstdint>
#include <vector>

#include "photo/measure/reductions.hpp"

namespace pelvor::photo {

struct MeasureScratch {
    std::vector<std::uint8_t> grey;
    std::vector<std::uint8_t> strip;
    FloatMemory reductions;
    std::vector<float> detector_input;
};

}  // namespace pelvor::photo
