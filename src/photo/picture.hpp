// A decoded picture in its decoder's colour type, and the conversions every measure starts from.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace pelvor::photo {

enum class PixelLayout : std::uint8_t { L, LA, RGB, RGBA };

struct Picture {
    // The memory a decoder claimed for this picture and its measuring (PictureBudget), returned
    // when the last picture holding it is gone; empty for pictures made from other pictures.
    // Declared before the samples, so that it is given back only once they are freed.
    std::shared_ptr<const void> claim;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::RGB;
    std::uint8_t bits = 8;            // 8 or 16 bits per channel
    std::vector<std::uint8_t> px8;    // bits == 8: width * height * channels(), row-major
    std::vector<std::uint16_t> px16;  // bits == 16: the same, 16-bit samples

    unsigned channels() const {
        switch (layout) {
            case PixelLayout::L:
                return 1;
            case PixelLayout::LA:
                return 2;
            case PixelLayout::RGB:
                return 3;
            case PixelLayout::RGBA:
                return 4;
        }
        return 0;
    }
    bool empty() const { return width == 0 || height == 0; }
};

// 8-bit grey with the Rec. 709 weights (the image library's conversion).
Picture to_grey8(const Picture& src);
// 8-bit RGB (alpha dropped, 16-bit samples scaled down).
Picture to_rgb8(const Picture& src);
// The same for `n` pixels of a picture of this layout and depth whose samples start at `in`: a strip
// of rows converted without the whole picture, to what the whole conversion gives for them.
void grey8_pixels(PixelLayout layout, std::uint8_t bits, const void* in, std::size_t n, std::uint8_t* out);
void rgb8_pixels(PixelLayout layout, std::uint8_t bits, const void* in, std::size_t n, std::uint8_t* out);

// Quarter turns clockwise and mirroring.
Picture rotate90(const Picture& src);
Picture rotate180(const Picture& src);
Picture rotate270(const Picture& src);
Picture flip_horizontal(const Picture& src);
Picture flip_vertical(const Picture& src);

// Whether an EXIF orientation turns a picture a quarter (5-8), so that its width and height change
// places.
inline bool quarter_turn(std::uint16_t orientation) { return orientation >= 5 && orientation <= 8; }

// Rows `first` to first + count - 1 of what an EXIF orientation (1-8; any other value as 1) makes
// of a width x height picture of 8-bit samples, `channels` to a pixel, held at `stored`: the rows
// of rotate90, flip_horizontal and the rest without the whole turned picture. Each row is written
// `stride` bytes after the one before, from `out`.
void turned_rows(const std::uint8_t* stored, std::uint32_t width, std::uint32_t height, unsigned channels,
                 std::uint16_t orientation, std::uint32_t first, std::uint32_t count, std::uint8_t* out,
                 std::size_t stride);

}  // namespace pelvor::photo
