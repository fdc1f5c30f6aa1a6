// JPEG through the TurboJPEG interface: libjpeg's error jumps stay inside that library, and every
// failure comes back here as a return code with its message.
#include <turbojpeg.h>

#include <memory>

#include "photo/formats/decoders.hpp"
#include "util/huge_pages.hpp"

namespace pelvor::photo {
namespace {

struct TjClose {
    void operator()(void* h) const { tjDestroy(h); }
};
using Tj = std::unique_ptr<void, TjClose>;

std::string tj_error(tjhandle h) {
    const char* text = tjGetErrorStr2(h);
    return text && *text ? text : "JPEG error";
}

struct Header {
    int width = 0, height = 0, subsamp = 0, colourspace = 0;
};

std::optional<Header> read_header(tjhandle h, Bytes jpeg) {
    Header hd;
    // A warning (stray bytes before a marker) still leaves usable headers.
    if (tjDecompressHeader3(h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &hd.width, &hd.height,
                            &hd.subsamp, &hd.colourspace) != 0 &&
        tjGetErrorCode(h) != TJERR_WARNING) {
        return std::nullopt;
    }
    if (hd.width <= 0 || hd.height <= 0) return std::nullopt;
    return hd;
}

}  // namespace

std::optional<std::string> exceeds_picture_limit(std::uint64_t width, std::uint64_t height,
                                                 std::uint64_t bytes_per_pixel) {
    // Each factor is below 2^32 and bytes_per_pixel is small, so the product cannot wrap.
    if (width * height > max_picture_bytes || width * height * bytes_per_pixel > max_picture_bytes) {
        return "the picture is too large: its samples would need more than 512 MiB";
    }
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_dimensions(Bytes jpeg) {
    Tj h(tjInitDecompress());
    if (!h) return std::nullopt;
    const auto hd = read_header(h.get(), jpeg);
    if (!hd) return std::nullopt;
    return std::pair{static_cast<std::uint32_t>(hd->width), static_cast<std::uint32_t>(hd->height)};
}

Decoded decode_jpeg(Bytes jpeg) {
    Tj h(tjInitDecompress());
    if (!h) return std::unexpected(std::string("JPEG decoder unavailable"));
    const auto hd = read_header(h.get(), jpeg);
    if (!hd) return std::unexpected(tj_error(h.get()));
    const bool grey = hd->colourspace == TJCS_GRAY;
    const bool cmyk = hd->colourspace == TJCS_CMYK || hd->colourspace == TJCS_YCCK;
    const int format = grey ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
    const unsigned step = static_cast<unsigned>(tjPixelSize[format]);
    if (auto refused = exceeds_picture_limit(hd->width, hd->height, step)) return std::unexpected(*refused);

    Picture p;
    p.width = static_cast<std::uint32_t>(hd->width);
    p.height = static_cast<std::uint32_t>(hd->height);
    p.layout = grey ? PixelLayout::L : PixelLayout::RGB;
    // Huge pages: on small pages the first touch of a large picture costs more than decoding it.
    std::vector<std::uint8_t> px;
    px.reserve(std::size_t{p.width} * p.height * step);
    util::advise_huge_pages(px.data(), px.capacity());
    px.resize(std::size_t{p.width} * p.height * step);
    // A truncated or slightly damaged file still gives what could be decoded (a warning);
    // only errors refuse the picture.
    if (tjDecompress2(h.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), px.data(), hd->width, 0,
                      hd->height, format, TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(h.get()) != TJERR_WARNING) {
        return std::unexpected(tj_error(h.get()));
    }
    if (cmyk) {
        // libjpeg gives Adobe's inverted CMYK: each ink value is already 255 minus the ink.
        const std::size_t n = std::size_t{p.width} * p.height;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned k = px[4 * i + 3];
            for (unsigned c = 0; c < 3; ++c) {
                px[3 * i + c] = static_cast<std::uint8_t>((px[4 * i + c] * k + 127) / 255);
            }
        }
        px.resize(n * 3);
        px.shrink_to_fit();
    }
    p.px8 = std::move(px);
    return p;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(const Picture& rgb8, int quality) {
    if (rgb8.bits != 8 || rgb8.layout != PixelLayout::RGB || rgb8.empty() ||
        rgb8.px8.size() < std::size_t{rgb8.width} * rgb8.height * 3) {
        return std::unexpected(std::string("JPEG encoder: not an 8-bit RGB picture"));
    }
    if (rgb8.width > 65535 || rgb8.height > 65535) {
        return std::unexpected(std::string("JPEG encoder: picture wider or taller than 65535 pixels"));
    }
    Tj h(tjInitCompress());
    if (!h) return std::unexpected(std::string("JPEG encoder unavailable"));
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(h.get(), rgb8.px8.data(), static_cast<int>(rgb8.width), 0,
                               static_cast<int>(rgb8.height), TJPF_RGB, &out, &size, TJSAMP_444, quality,
                               TJFLAG_ACCURATEDCT);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
    if (rc != 0) return std::unexpected(tj_error(h.get()));
    return std::vector<std::uint8_t>(out, out + size);
}

}  // namespace pelvor::photo
