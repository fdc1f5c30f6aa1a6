// Any bytes as a HEIF file: refused, or a picture whose samples are all there; its Exif block and
// its container's turn are read inside its boxes.
#include "photo/formats/heif.hpp"
#include "picture_fuzz.hpp"

using namespace pelvor::photo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (!fuzz::small_enough(bytes, heif_header_size)) return 0;
    if (const auto picture = decode_heif(bytes)) fuzz::expect_whole(*picture);
    (void)heif_exif_block(bytes);
    (void)heif_container_turns(bytes);
    return 0;
}
