// Two sharpness measures of the bad-shot record: how much two further slight blurs take away
// (focus), and the share of 64 x 64 cells far softer than the sharpest one (soft share).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "photo/measure/grey_view.hpp"
#include "photo/measure/sharpness.hpp"
#include "photo/picture.hpp"

namespace pelvor::photo {

// `grey` is the bad-shot grey picture. None when the (reduced) picture holds fewer than three
// tiles with enough contrast.
std::optional<double> measure_focus(const Picture& grey);
// The same from the picture's reduction to 1024 wide (or the picture when it is not wider); the
// blurred pictures in `memory` when given.
std::optional<double> measure_focus_of_reduction(const Picture& reduced, BlurMemory* memory = nullptr);

// None for a picture under 64 pixels on a side or with fewer than four whole cells.
std::optional<float> measure_soft_share(const Picture& grey);
// The same in parts: the scores of the whole 64 x 64 cells of one strip of 64 rows, left to
// right, added to `scores`; then the share from every strip's scores, top to bottom.
void add_cell_scores(const GreyView& strip, std::vector<double>& scores);
std::optional<float> soft_share_of_cells(std::span<const double> scores);

}  // namespace pelvor::photo
