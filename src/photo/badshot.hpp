// The bad-shot measures of one photo: the grey picture they all read, exposure, and the entry
// that runs focus, soft share and the face steps in order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "photo/face_model.hpp"
#include "photo/picture.hpp"
#include "photo/record.hpp"

namespace pelvor::photo {

using LumaHistogram = std::array<std::uint32_t, 256>;

// Y = (2126 R + 7152 G + 722 B) / 10000, truncated, per pixel of an 8-bit RGB picture; fills
// the histogram of Y on the way.
Picture badshot_grey(const Picture& rgb, LumaHistogram& histogram);

struct Exposure {
    std::optional<float> underexposed;
    std::optional<float> overexposed;
};

// From the histogram of `pixels` (width x height as a 32-bit product) values.
Exposure measure_exposure(const LumaHistogram& histogram, std::uint32_t pixels);

// Every raw bad-shot measure of an upright 8-bit RGB picture. The face measures need a model and
// are skipped for badly exposed photos.
Measurements measure_bad_shot(const Picture& rgb, const FaceModel& model);

}  // namespace pelvor::photo
