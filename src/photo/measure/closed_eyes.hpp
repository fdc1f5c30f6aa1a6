// Closed eyes: a fixed rule on the darkness pattern of the two eye regions of each kept face.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "photo/measure/face_detector.hpp"
#include "photo/measure/grey_regions.hpp"
#include "photo/measure/grey_view.hpp"

namespace pelvor::photo {

struct ClosedEyes {
    std::uint16_t faces_closed = 0;
    std::optional<float> closed_eyes;  // the highest closed-face score; only when one is closed
};

// Faces whose eyes are under 36 pixels apart or that are turned too far are not judged.
ClosedEyes measure_closed_eyes(const std::vector<FaceCandidate>& faces, const GreyRegions& grey);
ClosedEyes measure_closed_eyes(const std::vector<FaceCandidate>& faces, const Picture& grey);

// 0 to 0.8, high when the dark pixels gather in few rows; none for a region too flat to judge.
std::optional<float> eye_score(const GreyView& region);

}  // namespace pelvor::photo
