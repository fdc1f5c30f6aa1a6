// Memory that the photos measured one after another lend each other: the bytes of the file, the whole grey of
// a large photo when faces are looked for, the rows handed from the decoder, the picture of a photo that is
// turned upright, the reductions' running sums and samples, the blurs of the sharpness measures and the face
// detector's input. Fresh, each would cost its pages' faults and zeroing on every photo; lent on, at most
// what it grows by is zeroed (every byte the measures read is written first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "photo/formats/file_bytes.hpp"
#include "photo/measure/reductions.hpp"
#include "photo/measure/sharpness.hpp"
#include "util/huge_pages.hpp"

namespace pelvor::photo {

// Bytes that are never zeroed: whoever takes them writes every byte before reading it.
class UnzeroedBytes {
public:
    // Room for n bytes, on huge pages; the bytes held already when they are enough.
    std::uint8_t* room_for(std::size_t n) {
        if (size_ < n) {
            bytes_ = nullptr;  // the old bytes go before the larger ones come
            bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(n);
            util::advise_huge_pages(bytes_.get(), n);
            size_ = n;
        }
        return bytes_.get();
    }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

struct MeasureScratch {
    FileBytes file;
    std::vector<std::uint8_t> grey;
    std::vector<std::uint8_t> strip;
    UnzeroedBytes stored;  // the decoder writes every byte of a turned photo before any is read
    ReductionMemory reductions;
    std::vector<float> detector_input;
    BlurMemory blurs;
};

}  // namespace pelvor::photo
