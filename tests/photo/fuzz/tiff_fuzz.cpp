// Any bytes as a TIFF file (libtiff reads files: the bytes are one in memory): refused, or a
// picture whose samples are all there.
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <string>

#include "picture_fuzz.hpp"

using namespace pelvor::photo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (!fuzz::small_enough(bytes, tiff_header_size)) return 0;
    const int fd = ::memfd_create("tiff", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    const std::string file = "/proc/self/fd/" + std::to_string(fd);
    // The size as libtiff reads it, which the header probe may not see the same way.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    bool small = true;
    if (TIFF* t = TIFFOpen(file.c_str(), "r")) {
        std::uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        small = std::uint64_t{w} * h <= fuzz::kLargestPixels;
        TIFFClose(t);
    }
    if (small) fuzz::expect_whole(decode_tiff(file));
    ::close(fd);
    return 0;
}
