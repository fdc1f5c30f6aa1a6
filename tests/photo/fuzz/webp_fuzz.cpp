// Any bytes as a WebP file: refused, or a picture whose samples are all there.
#include "picture_fuzz.hpp"

using namespace pelvor::photo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (!fuzz::small_enough(bytes, webp_header_size)) return 0;
    fuzz::expect_whole(decode_webp(bytes));
    return 0;
}
