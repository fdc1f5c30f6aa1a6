// The measures' kernels for the plain level, built apart for baseline x86-64 alone (the
// *_plain.cpp files beside their measures). The other levels' kernels take their last samples
// through them too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "photo/measure/bad_shot_measures.hpp"
#include "photo/measure/grey_view.hpp"
#include "photo/measure/sharpness_loops.hpp"

namespace pelvor::photo {

void luma_plain(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n);
void count_levels_plain(const std::uint8_t* grey, std::size_t n, LumaLevels& levels);
void blur_plain(const GreyView& g, std::uint8_t* out, std::uint16_t* vs);
TileSums tile_sums_plain(const GreyView& b, std::uint32_t x, std::uint32_t y, std::uint32_t tw,
                         std::uint32_t th);

}  // namespace pelvor::photo
