// The bad-shot grey of a pixel: Y = (2126 R + 7152 G + 722 B) / 10000 in integers, truncated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelvor::photo {

// `n` pixels of 8-bit RGB (3 n bytes) to `n` grey values.
void luma_row(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n);

}  // namespace pelvor::photo
