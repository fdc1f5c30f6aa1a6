// Any bytes as a photo's file: the header probe (with the ISO box walker for the HEIF family)
// answers a size or none, and the container's turn is read inside its boxes.
#include <cstdint>

#include "photo/formats/byte_source.hpp"
#include "photo/formats/heif.hpp"
#include "photo/formats/image_size.hpp"

using namespace pelvor::photo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    MemorySource source(bytes);
    (void)read_image_size(source);
    (void)heif_container_turns(bytes);
    return 0;
}
