// The bad-shot measures of one photo: the grey picture they all read, exposure, and the entry
// that runs focus, soft share and the face steps in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// The counts of grey values that the exposure's shares read: values up to 16, and from 60, 190,
// 244 and 254 up.
struct LumaLevels {
    std::uint32_t dark = 0, from_60 = 0, from_190 = 0, bright = 0, clip = 0;
    bool operator==(const LumaLevels&) const = default;
};

// Adds the counts of n grey values to `levels`: a few vector comparisons for many values, where
// a histogram updates a counter for each.
void count_levels(const std::uint8_t* grey, std::size_t n, LumaLevels& levels);
LumaLevels levels_of(const LumaHistogram& histogram);

// The whole histogram of the grey, made only when the exposure needs its percentiles: for a
// photo with few mid tones.
using HistogramSource = std::function<LumaHistogram()>;

// From the level counts of `pixels` (width x height as a 32-bit product) values, and their
// histogram where it is needed.
Exposure measure_exposure(const LumaLevels& levels, std::uint32_t pixels, const HistogramSource& histogram);
// The same from the histogram alone.
Exposure measure_exposure(const LumaHistogram& histogram, std::uint32_t pixels);

// Every raw bad-shot measure of an upright 8-bit RGB picture. The face measures need a model and
// are skipped for badly exposed photos.
Measurements measure_bad_shot(const Picture& rgb, const FaceModel& model);

// What the measures read of the picture, made beforehand: measure_photo makes them all in one
// pass over the picture's rows.
struct BadShotSources {
    std::uint32_t width, height;          // of the picture
    const LumaLevels& levels;             // of the bad-shot grey
    HistogramSource histogram;            // of the bad-shot grey
    const Picture& working;               // the grey reduced to 1024 wide, or the grey itself when narrower
    std::span<const double> cell_scores;  // the soft-share cells, row by row
    GreyRegions grey;                     // the grey, for the face and eye regions
    const Picture* fitted = nullptr;      // the picture at the face detector's fit; no faces without
    std::vector<float>* detector_input = nullptr;  // memory for the detector's input, lent photo to photo
    BlurMemory* blur_memory = nullptr;             // memory for the focus measure's blurs, the same
};
Measurements measure_bad_shot(const BadShotSources& sources, const FaceModel& model);

}  // namespace pelvor::photo
