/*
 * Tells a container by testing each signature at its fixed offset in turn, and the first match
 * wins; a head shorter than a signature fails that test instead of being read past its end.
 */
#include "photo/formats/sniff.hpp"

#include <cstring>
#include <string_view>

namespace pelvor::photo {
namespace {

bool at(std::span<const std::uint8_t> h, std::size_t offset, std::string_view s) {
    return h.size() >= offset + s.size() && std::memcmp(h.data() + offset, s.data(), s.size()) == 0;
}

}  // namespace

Container sniff(std::span<const std::uint8_t> h) {
    using namespace std::string_view_literals;
    if (at(h, 0, "\xFF\xD8"sv)) return Container::Jpeg;
    if (at(h, 0, "BM"sv)) return Container::Bmp;
    // The sv literals keep the embedded zero bytes within each signature's length.
    if (at(h, 0, "II\x2A\0"sv) || at(h, 0, "MM\0\x2A"sv)) return Container::Tiff;
    if (at(h, 0, "\x89PNG\r\n\x1A\n"sv)) return Container::Png;
    if (at(h, 0, "GIF87a"sv) || at(h, 0, "GIF89a"sv)) return Container::Gif;
    if (at(h, 0, "RIFF"sv) && at(h, 8, "WEBP"sv)) return Container::WebP;
    if (at(h, 4, "ftyp"sv)) return Container::Heif;
    return Container::Unknown;
}

}  // namespace pelvor::photo
