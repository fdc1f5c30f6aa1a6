// WebP through libwebp: a still picture in its own colour type, an animation's first frame as RGBA.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "photo/formats/decoders.hpp"
#include "photo/formats/format_table.hpp"
#include "photo/formats/probes.hpp"

namespace pelvor::photo {
namespace {

Decoded fail(const char* why) { return std::unexpected(std::string("WebP: ") + why); }

struct AnimClose {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Whether the file holds every byte its RIFF header, its picture chunk and (for a lossy picture)
// the frame's first partition say it does. libwebp refuses a file cut short itself, but only once
// the picture's memory is claimed and filled; this answers before.
bool complete(Bytes b) {
    // A bare VP8 or VP8L stream without its RIFF container is left to libwebp.
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WEBP", 4) != 0)
        return true;
    const std::uint64_t riff = load32(b.data() + 4, ByteOrder::Little);
    if (riff > b.size() - 8) return false;
    const std::uint64_t end = riff + 8;
    for (std::uint64_t pos = 12; pos + 8 <= end;) {
        const std::uint8_t* chunk = b.data() + pos;
        const std::uint64_t size = load32(chunk + 4, ByteOrder::Little);
        if (size > end - pos - 8) return false;
        if (std::memcmp(chunk, "VP8L", 4) == 0) return true;
        if (std::memcmp(chunk, "VP8 ", 4) == 0) {
            // A key frame's 10-byte header, the first partition's length in its top 19 bits.
            if (size < 10) return false;
            const std::uint32_t first_partition = load24(chunk + 8, ByteOrder::Little) >> 5;
            return first_partition <= size - 10;
        }
        pos += 8 + size + (size & 1);
    }
    return true;  // no picture chunk to judge: libwebp answers for it
}

}  // namespace

Decoded decode_webp(Bytes bytes) {
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &f) != VP8_STATUS_OK || f.width <= 0 || f.height <= 0) {
        return fail("not a WebP picture");
    }
    if (!complete(bytes)) return fail("the file is cut short");
    const bool alpha = f.has_alpha || f.has_animation;
    const unsigned ch = alpha ? 4 : 3;
    // libwebp's own buffers: the decoded planes, and an animation's canvas and previous frame.
    const std::uint64_t pixels = std::uint64_t(f.width) * std::uint64_t(f.height);
    auto claim = claim_picture({.width = std::uint64_t(f.width),
                                .height = std::uint64_t(f.height),
                                .bytes_per_pixel = ch,
                                .decoding_bytes = pixels * (f.has_animation ? 8 : 4)});
    if (!claim) return std::unexpected(claim.error());
    Picture p;
    p.claim = std::move(*claim);
    p.width = static_cast<std::uint32_t>(f.width);
    p.height = static_cast<std::uint32_t>(f.height);
    p.layout = alpha ? PixelLayout::RGBA : PixelLayout::RGB;
    const std::size_t size = std::size_t{p.width} * p.height * ch;
    p.px8.resize(size);

    if (f.has_animation) {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) return fail("decoder unavailable");
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const WebPData data{bytes.data(), bytes.size()};
        std::unique_ptr<WebPAnimDecoder, AnimClose> dec(WebPAnimDecoderNew(&data, &options));
        WebPAnimInfo info;
        if (!dec || !WebPAnimDecoderGetInfo(dec.get(), &info)) return fail("bad animation");
        if (info.canvas_width != p.width || info.canvas_height != p.height)
            return fail("bad animation canvas");
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp) || !frame) return fail("bad first frame");
        std::memcpy(p.px8.data(), frame, size);
        return p;
    }
    const int stride = static_cast<int>(p.width * ch);
    const std::uint8_t* ok = alpha
                                 ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), p.px8.data(), size, stride)
                                 : WebPDecodeRGBInto(bytes.data(), bytes.size(), p.px8.data(), size, stride);
    if (!ok) return fail("the picture data is damaged");
    return p;
}

std::optional<PixelSize> webp_header_size(ByteSource& s) {
    const auto v = s.view(0, 30);
    if (!v) return std::nullopt;
    const std::uint8_t* h = v->data();
    const std::uint8_t* chunk = h + 12;
    if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        if (h[23] != 0x9D || h[24] != 0x01 || h[25] != 0x2A) return std::nullopt;
        return PixelSize{load16(h + 26, ByteOrder::Little) & 0x3FFFu,
                         load16(h + 28, ByteOrder::Little) & 0x3FFFu};
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0) {
        if (h[20] != 0x2F) return std::nullopt;
        const std::uint32_t bits = load32(h + 21, ByteOrder::Little);
        return PixelSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (std::memcmp(chunk, "VP8X", 4) == 0) {
        const std::uint32_t w = load24(h + 24, ByteOrder::Little);
        const std::uint32_t ht = load24(h + 27, ByteOrder::Little);
        return PixelSize{w + 1, ht + 1};
    }
    return std::nullopt;
}

std::optional<ByteRange> webp_exif_range(ByteSource& s) {
    for (std::uint64_t pos = 12;;) {
        const auto h = s.view(pos, 8);
        if (!h) return std::nullopt;
        const std::uint32_t length = load32(h->data() + 4, ByteOrder::Little);
        if (std::memcmp(h->data(), "EXIF", 4) == 0) {
            ByteRange r{pos + 8, length};
            // Some writers keep the JPEG signature in front of the TIFF structure.
            const auto sig = length >= 6 ? s.view(r.at, 6) : std::nullopt;
            if (sig && std::memcmp(sig->data(), "Exif\0\0", 6) == 0) r.at += 6, r.size -= 6;
            return r;
        }
        pos += 8 + std::uint64_t{length} + (length & 1);
    }
}

extern const FormatCodec webp_codec{
    .sniff =
        [](std::span<const std::uint8_t> head) {
            return has_signature(head, 0, "RIFF") && has_signature(head, 8, "WEBP");
        },
    .header_size = webp_header_size,
    .exif_range = webp_exif_range,
    .decode = decode_webp,
};

}  // namespace pelvor::photo
