// Any bytes as a bitmap: refused, or a picture whose samples are all there.
#include <cstdint>
#include <cstdlib>

#include "photo/formats/byte_source.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/formats/probes.hpp"

using namespace pelvor::photo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // A few bytes of run-length codes may declare a picture of 500 MiB that is rightly made (its
    // end code leaves the rest black): the fuzzer keeps to pictures it can make thousands of a
    // second, and the decoder's limits are tested elsewhere.
    MemorySource source(bytes);
    if (const auto declared = bmp_header_size(source);
        declared && std::uint64_t{declared->first} * declared->second > (1u << 22))
        return 0;
    const auto picture = decode_bmp(bytes);
    if (picture && picture->px8.size() != std::size_t{picture->width} * picture->height * picture->channels())
        std::abort();
    return 0;
}
