// TIFF through libtiff, first directory, samples as stored: the Orientation tag is left to the
// caller. Grey and RGB of 8 or 16 bits (with alpha) keep their type; every other kind (palette,
// YCbCr, CMYK, bilevel, ...) goes through libtiff's RGBA reader, told not to turn anything.
#include <tiffio.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "photo/formats/decoders.hpp"
#include "photo/formats/file_bytes.hpp"
#include "photo/formats/format_table.hpp"
#include "photo/formats/probes.hpp"
#include "photo/formats/tiff_walker.hpp"
#include "util/system_error.hpp"

namespace pelvor::photo {
namespace {

struct Messages {
    std::string error;
};

int on_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* m = static_cast<Messages*>(user);
    if (m && m->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, fmt, ap);
        m->error = text;
    }
    return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

template <typename T>
void invert(std::vector<T>& v) {
    for (auto& s : v) s = static_cast<T>(~s);
}

// Strips or tiles of contiguous samples, or strips of separate planes, into p.
bool read_direct(TIFF* tif, Picture& p, std::uint16_t spp, std::uint16_t planar) {
    const std::size_t bps = p.bits / 8;
    const std::size_t pixel = spp * bps;
    auto* base = p.bits == 16 ? reinterpret_cast<std::uint8_t*>(p.px16.data()) : p.px8.data();
    const std::size_t row_bytes = std::size_t{p.width} * pixel;
    if (TIFFIsTiled(tif)) {
        if (planar != PLANARCONFIG_CONTIG) return false;
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        const tmsize_t tile_size = TIFFTileSize(tif);
        if (tw == 0 || th == 0 || tile_size <= 0 ||
            static_cast<std::uint64_t>(tile_size) < std::uint64_t{tw} * th * pixel) {
            return false;
        }
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_size));
        for (std::uint32_t ty = 0; ty < p.height; ty += th) {
            for (std::uint32_t tx = 0; tx < p.width; tx += tw) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) return false;
                const std::uint32_t cw = std::min(tw, p.width - tx), chh = std::min(th, p.height - ty);
                for (std::uint32_t r = 0; r < chh; ++r) {
                    std::memcpy(base + (std::size_t{ty} + r) * row_bytes + std::size_t{tx} * pixel,
                                tile.data() + std::size_t{r} * tw * pixel, std::size_t{cw} * pixel);
                }
            }
        }
        return true;
    }
    const tmsize_t line = TIFFScanlineSize(tif);
    if (planar == PLANARCONFIG_CONTIG) {
        if (line <= 0 || static_cast<std::size_t>(line) < row_bytes) return false;
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(line));
        for (std::uint32_t y = 0; y < p.height; ++y) {
            if (TIFFReadScanline(tif, buf.data(), y, 0) < 0) return false;
            std::memcpy(base + y * row_bytes, buf.data(), row_bytes);
        }
        return true;
    }
    const std::size_t plane_row = std::size_t{p.width} * bps;
    if (line <= 0 || static_cast<std::size_t>(line) < plane_row) return false;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(line));
    for (std::uint16_t s = 0; s < spp; ++s) {
        for (std::uint32_t y = 0; y < p.height; ++y) {
            if (TIFFReadScanline(tif, buf.data(), y, s) < 0) return false;
            std::uint8_t* o = base + y * row_bytes + s * bps;
            for (std::uint32_t x = 0; x < p.width; ++x) std::memcpy(o + x * pixel, buf.data() + x * bps, bps);
        }
    }
    return true;
}

// The first directory's fields that decide how its picture is read.
struct TiffFields {
    std::uint32_t w = 0, h = 0;
    std::uint16_t bits = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG,
                  format = SAMPLEFORMAT_UINT;

    bool grey() const {
        return (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
               (spp == 1 || spp == 2);
    }
    bool rgb() const { return photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4); }
    // Samples this decoder keeps as they are stored.
    bool direct() const {
        return (grey() || rgb()) && (bits == 8 || bits == 16) && format == SAMPLEFORMAT_UINT;
    }
};

TiffFields read_fields(TIFF* tif) {
    TiffFields f;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &f.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &f.format);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric)) f.photometric = PHOTOMETRIC_MINISBLACK;
    return f;
}

// libtiff's own message when it gave one, else `why`.
std::unexpected<std::string> failure(const Messages& messages, const char* why) {
    return std::unexpected(messages.error.empty() ? std::string("TIFF: ") + why : "TIFF: " + messages.error);
}

// Grey or RGB samples of 8 or 16 bits, kept as stored; white-is-zero grey turned round.
Decoded decode_direct(TIFF* tif, const TiffFields& f, const Messages& messages) {
    const std::uint32_t w = f.w, h = f.h, spp = f.spp;
    auto claim = claim_picture({.width = w,
                                .height = h,
                                .bytes_per_pixel = std::uint64_t{spp} * (f.bits / 8),
                                .wide = f.bits == 16});
    if (!claim) return std::unexpected(claim.error());
    Picture p;
    p.claim = std::move(*claim);
    p.width = w;
    p.height = h;
    p.bits = static_cast<std::uint8_t>(f.bits);
    p.layout = f.grey() ? (spp == 1 ? PixelLayout::L : PixelLayout::LA)
                        : (spp == 3 ? PixelLayout::RGB : PixelLayout::RGBA);
    const std::size_t n = std::size_t{w} * h * spp;
    if (f.bits == 16) {
        p.px16.resize(n);
    } else {
        p.px8.resize(n);
    }
    if (!read_direct(tif, p, f.spp, f.planar)) return failure(messages, "damaged picture data");
    if (f.photometric == PHOTOMETRIC_MINISWHITE) {
        // White is zero in this kind: turn the grey samples round, never the alpha.
        if (spp == 1) {
            f.bits == 16 ? invert(p.px16) : invert(p.px8);
        } else {
            for (std::size_t i = 0; i < n; i += 2) {
                if (f.bits == 16) {
                    p.px16[i] = static_cast<std::uint16_t>(~p.px16[i]);
                } else {
                    p.px8[i] = static_cast<std::uint8_t>(~p.px8[i]);
                }
            }
        }
    }
    return p;
}

// Every other kind through libtiff's RGBA reader, as stored (no flip), straight into the
// picture's own memory: each packed word of the raster, little-endian, is an RGBA pixel's bytes.
Decoded decode_through_rgba(TIFF* tif, const TiffFields& f, const Messages& messages) {
    const std::uint32_t w = f.w, h = f.h;
    // Beside the picture, libtiff reads one strip or tile at a time.
    const tmsize_t piece = TIFFIsTiled(tif) ? TIFFTileSize(tif) : TIFFStripSize(tif);
    auto claim = claim_picture({.width = w,
                                .height = h,
                                .bytes_per_pixel = 4,
                                .decoding_bytes = piece > 0 ? static_cast<std::uint64_t>(piece) : 0});
    if (!claim) return std::unexpected(claim.error());
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tif, why)) return failure(messages, why);
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, tif, 0, why)) return failure(messages, why);
    img.req_orientation = img.orientation;
    Picture p;
    p.width = w;
    p.height = h;
    p.layout = PixelLayout::RGBA;
    p.claim = std::move(*claim);
    const std::size_t n = std::size_t{w} * h;
    p.px8.resize(n * 4);
    auto* raster = reinterpret_cast<std::uint32_t*>(p.px8.data());
    const int ok = TIFFRGBAImageGet(&img, raster, w, h);
    TIFFRGBAImageEnd(&img);
    if (!ok) return failure(messages, "damaged picture data");
    if constexpr (std::endian::native != std::endian::little) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t v = raster[i];
            std::uint8_t* o = p.px8.data() + 4 * i;
            o[0] = static_cast<std::uint8_t>(TIFFGetR(v));
            o[1] = static_cast<std::uint8_t>(TIFFGetG(v));
            o[2] = static_cast<std::uint8_t>(TIFFGetB(v));
            o[3] = static_cast<std::uint8_t>(TIFFGetA(v));
        }
    }
    return p;
}

// The most bytes one byte of each compression can decode to; none for a compression without a
// useful bound (the fax codes, JPEG, ...). Deflate: a 258-byte match in two bits. LZW: codes of
// at least 9 bits, each for at most 4096 bytes. PackBits: two bytes for a run of 128.
std::optional<std::uint64_t> decoded_per_byte(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;
        case COMPRESSION_LZW:
            return 4096 * 8 / 9 + 1;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1032;
        default:
            return std::nullopt;
    }
}

// Whether the whole file could decode to the samples the directory declares, for the
// compressions whose densest form is known: a few bytes declaring a huge picture in cut strips
// are refused before its memory is claimed and filled. Subsampled YCbCr stores fewer samples
// than pixels, so it is not judged.
bool data_can_fill(TIFF* tif, const TiffFields& f, std::uint64_t size) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const auto per_byte = decoded_per_byte(compression);
    if (!per_byte || f.photometric == PHOTOMETRIC_YCBCR) return true;
    using Wide = unsigned __int128;
    const Wide needed = (Wide{f.w} * f.h * f.spp * f.bits + 7) / 8;
    return Wide{size} * *per_byte >= needed;
}

}  // namespace

Decoded decode_tiff(const std::filesystem::path& file) {
    Messages messages;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return std::unexpected(std::string("TIFF reader unavailable"));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxPictureBytes));
    auto opened = open_photo_file(file);
    if (!opened) return std::unexpected(util::system_error_text(opened.error()));
    // Read, not mapped: libtiff would map the whole file, and every page it read would stay in
    // memory until the file is closed, beside the picture and outside its claim. libtiff closes
    // the descriptor with the file.
    std::unique_ptr<TIFF, TiffClose> tif(TIFFFdOpenExt(opened->fd.get(), file.c_str(), "rm", options.get()));
    if (!tif) return failure(messages, "cannot open");
    opened->fd.release();
    const TiffFields fields = read_fields(tif.get());
    if (fields.w == 0 || fields.h == 0) return failure(messages, "empty picture");
    if (!data_can_fill(tif.get(), fields, opened->size))
        return std::unexpected(std::string("TIFF: the file holds too little data for its picture"));
    return fields.direct() ? decode_direct(tif.get(), fields, messages)
                           : decode_through_rgba(tif.get(), fields, messages);
}

std::optional<PixelSize> tiff_header_size(ByteSource& s) {
    const auto header = read_tiff_header(s);
    if (!header || header->magic != 42) return std::nullopt;
    const auto ifd = read_ifd(s, header->order, header->first_ifd);
    if (!ifd) return std::nullopt;
    std::optional<std::uint32_t> width, height;
    for (const IfdEntry& e : ifd->entries) {
        if (e.tag == 256) width = e.short_or_long();
        if (e.tag == 257) height = e.short_or_long();
    }
    if (!width || !height) return std::nullopt;
    return PixelSize{*width, *height};
}

extern const FormatCodec tiff_codec{
    .sniff =
        [](std::span<const std::uint8_t> head) {
            using namespace std::string_view_literals;
            return has_signature(head, 0, "II\x2A\0"sv) || has_signature(head, 0, "MM\0\x2A"sv);
        },
    .header_size = tiff_header_size,
    // The whole file is the TIFF structure the EXIF reader walks.
    .exif_range = [](ByteSource& source) -> std::optional<ByteRange> {
        return ByteRange{0, source.size()};
    },
    .decode_file = decode_tiff,
};

}  // namespace pelvor::photo
