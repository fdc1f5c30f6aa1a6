// JPEG marker segments read without the decoder: the frame header's size and the EXIF block.
#include <cstring>

#include "photo/formats/format_table.hpp"
#include "photo/formats/probes.hpp"

namespace pelvor::photo {
namespace {

// Calls visit(marker, offset of the segment's length field, length) for each segment after the
// start of the picture, until visit answers true (then true) or the walk ends at the scan data,
// the end of the picture or a malformed marker (then false).
template <typename Visit>
bool walk_segments(ByteSource& s, Visit&& visit) {
    std::uint64_t pos = 2;
    for (;;) {
        const auto m = s.view(pos, 2);
        if (!m || (*m)[0] != 0xFF) return false;
        const std::uint8_t marker = (*m)[1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        pos += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) return false;                  // nothing of interest follows
        const auto length = s.u16(pos, ByteOrder::Big);
        if (!length || *length < 2) return false;
        if (visit(marker, pos, *length)) return true;
        pos += *length;
    }
}

bool is_frame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

std::optional<PixelSize> jpeg_header_size(ByteSource& s) {
    std::optional<PixelSize> size;
    walk_segments(s, [&](std::uint8_t marker, std::uint64_t at, std::uint32_t length) {
        if (!is_frame(marker)) return false;
        // length, precision, height, width
        const auto f = length >= 7 ? s.view(at, 7) : std::nullopt;
        if (f) size = PixelSize{load16(f->data() + 5, ByteOrder::Big), load16(f->data() + 3, ByteOrder::Big)};
        return true;
    });
    return size;
}

std::optional<ByteRange> jpeg_exif_range(ByteSource& s) {
    std::optional<ByteRange> range;
    walk_segments(s, [&](std::uint8_t marker, std::uint64_t at, std::uint32_t length) {
        if (marker != 0xE1 || length < 8) return false;
        const auto sig = s.view(at + 2, 6);
        if (!sig || std::memcmp(sig->data(), "Exif\0\0", 6) != 0) return false;
        range = ByteRange{at + 8, length - 8u};
        return true;
    });
    return range;
}

extern const FormatCodec jpeg_codec{
    .sniff = [](std::span<const std::uint8_t> head) { return has_signature(head, 0, "\xFF\xD8"); },
    .header_size = jpeg_header_size,
    .exif_range = jpeg_exif_range,
    .decode = decode_jpeg,
    // A file is read as it is decoded, never held whole beside its picture.
    .decode_file = [](const std::filesystem::path& file) { return decode_jpeg_file(file); },
};

}  // namespace pelvor::photo
