// Any bytes as a JPEG: refused, or a picture whose samples are all there, and the same picture
// read a few rows at a time (the way large photos are measured), or the same refusal.
#include <cstring>
#include <vector>

#include "picture_fuzz.hpp"

using namespace pelvor::photo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // The size as libjpeg reads it: the header probe knows only the common frame kinds.
    const auto dims = jpeg_dimensions(bytes);
    if (dims && std::uint64_t{dims->first} * dims->second > fuzz::kLargestPixels) return 0;
    const Decoded whole = decode_jpeg(bytes);
    fuzz::expect_whole(whole);
    if (whole && (!dims || dims->first != whole->width || dims->second != whole->height)) std::abort();

    auto rows = JpegRows::open(bytes);
    if (!rows) {
        if (whole) std::abort();
        return 0;
    }
    const std::size_t row = std::size_t{rows->width()} * rows->channels();
    std::vector<std::uint8_t> got(row * rows->height());
    std::uint32_t y = 0;
    bool failed = false;
    while (y < rows->height()) {
        const auto n = rows->read(got.data() + y * row, std::min<std::uint32_t>(7, rows->height() - y));
        if (!n || *n == 0) {
            failed = true;
            break;
        }
        y += *n;
    }
    if (failed == whole.has_value()) std::abort();
    if (whole && std::memcmp(got.data(), whole->px8.data(), got.size()) != 0) std::abort();
    return 0;
}
