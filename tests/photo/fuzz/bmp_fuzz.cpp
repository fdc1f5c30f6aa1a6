// Any bytes as a bitmap: refused, or a picture whose samples are all there.
#include <cstdint>
#include <cstdlib>

#include "photo/formats/decoders.hpp"

using namespace pelvor::photo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto picture = decode_bmp(std::span<const std::uint8_t>(data, size));
    if (picture && picture->px8.size() != std::size_t{picture->width} * picture->height * picture->channels())
        std::abort();
    return 0;
}
