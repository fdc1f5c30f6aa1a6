// The dominant colour: the hue that clearly rules a picture, with the share of pixels carrying it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "photo/picture.hpp"
#include "photo/record.hpp"

namespace pelvor::photo {

// `rgb` is 8-bit RGB. None when no hue rules (grey, too dark or bright, too few samples, mixed).
std::optional<Colour> dominant_colour(const Picture& rgb);

// The same, from the pixels the measure reads (about 10,000 evenly spaced), picked from the rows
// of a width x height picture as they go by.
class ColourSamples {
public:
    ColourSamples(std::uint32_t width, std::uint32_t height);
    // The next `count` rows, from the top, `stride` bytes apart.
    void feed(const std::uint8_t* rows, std::size_t stride, std::uint32_t count);
    // Once every row has been fed.
    std::optional<Colour> colour() const;

private:
    std::uint64_t width_, pixels_, step_;
    std::uint64_t next_ = 0;       // the next pixel to take, counted across rows
    std::uint64_t row_start_ = 0;  // the pixel at the start of the next row fed
    std::vector<std::uint8_t> picked_;
};

}  // namespace pelvor::photo
