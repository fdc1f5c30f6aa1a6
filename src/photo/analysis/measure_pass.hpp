// Everything measure_photo takes from the rows of the upright 8-bit RGB picture, made in one pass
// over them while each block of rows is in cache: the reductions of the photo hash, of the
// renditions and of the face detector, the dominant colour's samples, and from the bad-shot grey
// of each row its exposure counts, its reduction to 1024 wide and the soft-share cell scores. The rows
// can come straight from the decoder, so that the picture is never held whole.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "photo/measure/bad_shot_measures.hpp"
#include "photo/measure/colour.hpp"
#include "photo/picture.hpp"
#include "photo/reductions.hpp"

namespace pelvor::photo {

using Size = std::pair<std::uint32_t, std::uint32_t>;

// The further reductions wanted, each only when its size differs from the picture's own.
struct PassPlan {
    std::optional<Size> thumb;
    std::optional<Size> preview;
    std::optional<Size> detector;
    // The whole bad-shot grey is kept, for the face steps of a picture that is not kept itself.
    bool whole_grey = false;
    // Memory the whole grey takes over when it is kept (its bytes are all written by the pass).
    std::vector<std::uint8_t>* grey_memory = nullptr;
    // Where the reductions take their working buffers from and give them back.
    ReductionMemory* reduction_memory = nullptr;
};

// What the pass made. A reduction to the picture's own size is not made: it is the picture.
struct PassResult {
    std::optional<Picture> grid9, grid4, grid128, thumb, preview, detector;
    LumaLevels levels;                       // of the grey
    std::optional<LumaHistogram> histogram;  // of the grey, when it is not kept whole
    Picture working;  // the bad-shot grey reduced to 1024 wide, or the whole grey when narrower
    std::vector<double> cell_scores;  // the soft-share cells, row by row
    std::optional<Colour> colour;     // the dominant colour
    Picture wider_grey;               // with whole_grey, the whole grey when `working` is reduced
    bool working_reduced = false;     // `working` is a reduction, its samples from the reduction memory

    const Picture& whole_grey() const { return wider_grey.empty() ? working : wider_grey; }
    // The grey's histogram: counted from the whole grey where the pass kept it.
    LumaHistogram full_histogram() const;
};

class MeasurePass {
public:
    MeasurePass(std::uint32_t width, std::uint32_t height, const PassPlan& plan);

    // The next `count` rows of the picture, from the top, `stride` bytes apart.
    void feed(const std::uint8_t* rows, std::size_t stride, std::uint32_t count);
    void feed_all(const Picture& rgb);
    bool complete() const { return next_row_ == height_; }

    // Once every row has been fed.
    PassResult finish();

private:
    std::uint8_t* grey_row(std::uint32_t y);
    std::optional<std::size_t> add(std::uint32_t width, std::uint32_t height);
    std::optional<Picture> take(const std::optional<std::size_t>& index);

    std::uint32_t width_, height_;
    std::uint32_t next_row_ = 0;
    Reductions rgb_;
    std::optional<std::size_t> grid9_, grid4_, grid128_, thumb_, preview_, detector_;
    std::optional<Reductions> reduce_grey_;  // to 1024 wide, for wider pictures
    bool whole_grey_;
    Picture grey_;       // the whole grey when kept or up to 1024 wide, else the current 64 rows
    LumaLevels levels_;  // of the grey
    std::optional<LumaCounter> counter_;  // the grey's histogram, when the grey is not kept whole
    std::vector<double> cell_scores_;
    ColourSamples colour_;
};

}  // namespace pelvor::photo
