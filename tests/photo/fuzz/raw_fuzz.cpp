// Any bytes as a RAW file: the TIFF walker and the embedded-picture search read only inside the
// bytes, end, and answer a start that is one (FF D8 FF with 1024 bytes after it).
#include <cstdint>
#include <cstdlib>

#include "photo/formats/raw.hpp"

using namespace pelvor::photo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const RawMetadata meta = read_tiff_metadata(bytes);
    if (meta.dims && meta.dims->first == 0 && meta.dims->second == 0) std::abort();
    if (const auto at = find_embedded_preview(bytes)) {
        if (size - *at < 1024 || data[*at] != 0xFF || data[*at + 1] != 0xD8 || data[*at + 2] != 0xFF)
            std::abort();
    }
    return 0;
}
