#include "photo/formats/image_size.hpp"

#include <algorithm>

#include "photo/formats/byte_source.hpp"
#include "photo/formats/probes.hpp"
#include "photo/formats/sniff.hpp"

namespace pelvor::photo {

std::optional<std::pair<std::uint32_t, std::uint32_t>> read_image_size(const std::filesystem::path& file) {
    FileSource src(file);
    if (!src.ok()) return std::nullopt;
    return read_image_size(src);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> read_image_size(ByteSource& src) {
    const auto head = src.view(0, std::min<std::uint64_t>(kSniffBytes, src.size()));
    if (!head) return std::nullopt;
    switch (sniff(*head)) {
        case Container::Jpeg:
            return jpeg_header_size(src);
        case Container::Png:
            return png_header_size(src);
        case Container::Gif:
            return gif_header_size(src);
        case Container::Bmp:
            return bmp_header_size(src);
        case Container::Tiff:
            return tiff_header_size(src);
        case Container::WebP:
            return webp_header_size(src);
        case Container::Heif:
            return heif_header_size(src);
        case Container::Unknown:
            break;
    }
    return std::nullopt;
}

}  // namespace pelvor::photo
