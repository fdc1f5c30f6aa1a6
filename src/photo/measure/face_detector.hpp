// Face detection with the face-detector network, and the sharpness of the largest face.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "photo/measure/face_model.hpp"
#include "photo/measure/grey_regions.hpp"
#include "photo/picture.hpp"

namespace pelvor::photo {

// One detected face in pixels of the upright photo: its box, five landmarks (the two eyes, the
// nose tip, the two mouth corners) and the detector's score.
struct FaceCandidate {
    float x = 0, y = 0, width = 0, height = 0;
    std::array<float, 10> landmarks{};  // (x, y) pairs, landmark 0 first
    float score = 0;
    bool operator==(const FaceCandidate&) const = default;
};

// The placement of the photo in the detector's 640 x 640 input.
struct DetectorFit {
    float scale = 0;                           // s
    std::uint32_t width = 0, height = 0;       // the resized photo
    float pad_x = 0, pad_y = 0;                // unrounded, used to map boxes back
    std::uint32_t offset_x = 0, offset_y = 0;  // rounded, where the resized photo is placed
};
DetectorFit detector_fit(std::uint32_t width, std::uint32_t height);

// The kept faces, highest score first; none when detection failed (no usable model, a run
// error, a missing or short output).
std::optional<std::vector<FaceCandidate>> detect_faces(const Picture& rgb, const FaceModel& model);
// The same from the photo already resized to the fit's size. The input is made in `input` when
// given, whatever it held before, and kept there for the next photo.
std::optional<std::vector<FaceCandidate>> detect_faces_in_fit(const Picture& fitted, const DetectorFit& fit,
                                                              const FaceModel& model,
                                                              std::vector<float>* input = nullptr);

// Keeps the candidates that no better-scored kept face overlaps by IoU 0.3 or more.
std::vector<FaceCandidate> face_nms(std::vector<FaceCandidate> candidates);

// The sharpness score of the largest face, cut from the bad-shot grey picture; none without a
// face or when its clipped box is under 64 x 64.
std::optional<double> measure_face_sharpness(const std::vector<FaceCandidate>& faces,
                                             const GreyRegions& grey);
std::optional<double> measure_face_sharpness(const std::vector<FaceCandidate>& faces, const Picture& grey);

}  // namespace pelvor::photo
