// WebP through libwebp: a still picture in its own colour type, an animation's first frame as RGBA.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "photo/formats/decoders.hpp"

namespace pelvor::photo {
namespace {

Decoded fail(const char* why) { return std::unexpected(std::string("WebP: ") + why); }

struct AnimClose {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

}  // namespace

Decoded decode_webp(Bytes bytes) {
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &f) != VP8_STATUS_OK || f.width <= 0 || f.height <= 0) {
        return fail("not a WebP picture");
    }
    const bool alpha = f.has_alpha || f.has_animation;
    const unsigned ch = alpha ? 4 : 3;
    if (auto refused = exceeds_picture_limit(static_cast<std::uint32_t>(f.width),
                                             static_cast<std::uint32_t>(f.height), ch)) {
        return std::unexpected(*refused);
    }
    Picture p;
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
        if (info.canvas_width != p.width || info.canvas_height != p.height) return fail("bad animation canvas");
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp) || !frame) return fail("bad first frame");
        std::memcpy(p.px8.data(), frame, size);
        return p;
    }
    const int stride = static_cast<int>(p.width * ch);
    const std::uint8_t* ok = alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), p.px8.data(), size, stride)
                                   : WebPDecodeRGBInto(bytes.data(), bytes.size(), p.px8.data(), size, stride);
    if (!ok) return fail("the picture data is damaged");
    return p;
}

}  // namespace pelvor::photo
