// The bad-shot measures of one photo: the grey picture they all read, exposure, and the entry
// that runs focus, soft share and the face steps in order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "photo/measure/face_model.hpp"
#include "photo/picture.hpp"
#include "photo/record.hpp"

namespace pelvor::photo {

using LumaHistogram = std::array<std::uint32_t, 256>;

// Y = (2126 R + 7152 G + 722 B) / 10000, truncated, per pixel of an 8-bit RGB picture; fills
// the histogram of Y on the way.
Picture badshot_grey(const Picture& rgb, LumaHistogram& histogram);

// The bad-shot grey picture and what several measures derive from it, made once per photo.
struct GreyFrame {
    Picture grey;  // full resolution
    LumaHistogram histogram{};
    Picture reduced;  // the reduction to 1024 wide when the picture is wider; empty otherwise
    const Picture& working() const { return reduced.empty() ? grey : reduced; }
};
GreyFrame make_grey_frame(const Picture& rgb);

struct Exposure {
    std::optional<float> underexposed;
    std::optional<float> overexposed;
};

// From the histogram of `pixels` (width x height as a 32-bit product) values.
Exposure measure_exposure(const LumaHistogram& histogram, std::uint32_t pixels);

// Every raw bad-shot measure of an upright 8-bit RGB picture. The face measures need a model and
// are skipped for badly exposed photos.
Measurements measure_bad_shot(const Picture& rgb, const FaceModel& model);
// The same with the frame of `rgb` already made.
Measurements measure_bad_shot(const Picture& rgb, const GreyFrame& frame, const FaceModel& model);

}  // namespace pelvor::photo
