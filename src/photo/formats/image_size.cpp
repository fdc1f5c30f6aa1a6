/*
 * Reads a photo's declared pixel size: the path overload opens the file and hands it on, and the
 * source overload sniffs the leading bytes and asks that format's codec for its header size.
 */
#include "photo/formats/image_size.hpp"

#include <algorithm>

#include "photo/formats/byte_source.hpp"
#include "photo/formats/format_table.hpp"

namespace pelvor::photo {

std::optional<std::pair<std::uint32_t, std::uint32_t>> read_image_size(const std::filesystem::path& file) {
    FileSource src(file);
    if (!src.ok()) return std::nullopt;
    return read_image_size(src);
}

// A file shorter than kSniffBytes is sniffed on all it has; a format without a header probe
// answers none.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_image_size(ByteSource& src) {
    const auto head = src.view(0, std::min<std::uint64_t>(kSniffBytes, src.size()));
    if (!head) return std::nullopt;
    const PhotoFormat* format = sniff_format(*head);
    if (!format || !format->codec->header_size) return std::nullopt;
    return format->codec->header_size(src);
}

}  // namespace pelvor::photo
