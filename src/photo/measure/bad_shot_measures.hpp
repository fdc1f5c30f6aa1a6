// The bad-shot measures of one photo: the grey picture they all read, exposure, and the entry
// that runs focus, soft share and the face steps in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "photo/measure/face_model.hpp"
#include "photo/measure/grey_regions.hpp"
#include "photo/measure/sharpness.hpp"
#include "photo/picture.hpp"
#include "photo/record.hpp"

namespace pelvor::photo {

using LumaHistogram = std::array<std::uint32_t, 256>;

// Counts grey values; four interleaved tables keep repeated values from stalling on one counter.
class LumaCounter {
public:
    void count(const std::uint8_t* grey, std::size_t n);
    LumaHistogram total() const;

private:
    std::array<LumaHistogram, 4> part_{};
};

// Y = (2126 R + 7152 G + 722 B) / 10000, truncated, per pixel of an 8-bit RGB picture; fills
// the histogram of Y on the way.
Picture bad_shot_grey(const Picture& rgb, LumaHistogram& histogram);

struct Exposure {
    std::optional<float> underexposed;
    std::optional<float> overexposed;
};

// From the histogram of `pixels` (width x height as a 32-bit product) values.
Exposure measure_exposure(const LumaHistogram& histogram, std::uint32_t pixels);

// Every raw bad-shot measure of an upright 8-bit RGB picture. The face measures need a model and
// are skipped for badly exposed photos.
Measurements measure_bad_shot(const Picture& rgb, const FaceModel& model);

// What the measures read of the picture, made beforehand: measure_photo makes them all in one
// pass over the picture's rows.
struct BadShotSources {
    std::uint32_t width, height;          // of the picture
    const LumaHistogram& histogram;       // of the bad-shot grey
    const Picture& working;               // the grey reduced to 1024 wide, or the grey itself when narrower
    std::span<const double> cell_scores;  // the soft-share cells, row by row
    GreyRegions grey;                     // the grey, for the face and eye regions
    const Picture* fitted = nullptr;      // the picture at the face detector's fit; no faces without
    std::vector<float>* detector_input = nullptr;  // memory for the detector's input, lent photo to photo
    BlurMemory* blur_memory = nullptr;             // memory for the focus measure's blurs, the same
};
Measurements measure_bad_shot(const BadShotSources& sources, const FaceModel& model);

}  // namespace pelvor::photo
