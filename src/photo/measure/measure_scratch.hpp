// Memory that the photos measured one after another lend each other: the whole grey of a large
// photo when faces are looked for, and the face detector's input. Fresh, each would cost its
// pages' faults and zeroing on every photo; lent on, neither is zeroed again (every byte the
// measures read is written first).
#pragma once

#include <cstdint>
#include <vector>

namespace pelvor::photo {

struct MeasureScratch {
    std::vector<std::uint8_t> grey;
    std::vector<float> detector_input;
};

}  // namespace pelvor::photo
