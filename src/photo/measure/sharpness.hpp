// The sharpness score: contrast-normalised spread of the Laplacian, tile by tile, read at the
// third-best tile and held down when the centre is much softer than the rest.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "photo/measure/grey_view.hpp"
#include "photo/picture.hpp"

namespace pelvor::photo {

// A rectangle (x0, y0) inclusive to (x1, y1) exclusive.
struct Region {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Region&) const = default;
};

// Memory for the blurred pictures of the sharpness and focus measures, which one photo's measures
// lend the next photo's; each keeps the size it last had. Every byte is written before it is read.
using BlurMemory = std::array<std::vector<std::uint8_t>, 3>;

// 0 when nothing can be measured (flat, or under 3 pixels on a side); higher is sharper.
double sharpness_score(const Picture& grey);
double sharpness_score(const GreyView& grey);
// The score of a picture already at most 1024 pixels wide (the picture or its reduction); the
// blurred picture in `memory` when given.
double sharpness_score_of_reduction(const GreyView& grey, std::vector<std::uint8_t>* memory = nullptr);

// The same score for a 64 x 64 window (a soft-share cell), on the stack and in fixed-width
// vector loops; `cell` must be exactly 64 x 64.
double cell_sharpness_score(const GreyView& cell);

// The vector units the cell score may use: the widest the processor has, unless limited (so
// that each kernel can be checked on a processor that has wider ones).
enum class CellUnits { Widest, Avx2, Plain };
void limit_cell_units(CellUnits units);

// Each pixel the mean (truncated) of its 3 x 3 neighbourhood, counting only pixels inside the
// picture. Any size, even under 3 pixels on a side.
Picture box_blur3(const GreyView& grey);
// The same in `memory`, whose bytes are all overwritten (only those it grows by are zeroed first).
Picture box_blur3(const GreyView& grey, std::vector<std::uint8_t> memory);
inline Picture box_blur3(const Picture& grey) { return box_blur3(grey_view(grey)); }

// The third-best tile value of a region of the blurred picture (0 when no tile is kept).
double tile_laplacian_sharpness(const GreyView& blurred, Region region);

// The centre crop compared with the whole frame: 55% of each side, at least 64 pixels (or the
// whole side when shorter), centred with the odd pixel to the right and bottom.
Region centre_region(std::uint32_t width, std::uint32_t height);

// The reduction to 1024 pixels wide (height in proportion, at least 1) that the sharpness and
// focus measures work on when a picture is wider than that, and its height.
Picture reduce_to_1024_wide(const Picture& grey);
std::uint32_t height_at_1024_wide(std::uint32_t width, std::uint32_t height);

}  // namespace pelvor::photo
