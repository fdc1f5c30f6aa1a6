// Any bytes as a bitmap: refused, or a picture whose samples are all there.
#include <cstdint>
#include <cstdlib>

#include "picture_fuzz.hpp"

using namespace pelvor::photo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // A few bytes of run-length codes may declare a picture of 500 MiB that is rightly made (its
    // end code leaves the rest black).
    if (!fuzz::small_enough(bytes, bmp_header_size)) return 0;
    fuzz::expect_whole(decode_bmp(bytes));
    return 0;
}
