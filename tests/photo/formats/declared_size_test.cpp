// Files whose headers declare more picture than their bytes can hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>

#include "photo/fixtures.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/formats/reader.hpp"
#include "photo/picture_budget.hpp"
#include "support/hostile_photos.hpp"

namespace pelvor::photo {
namespace {

using namespace testing;
namespace hostile = pelvor::test::hostile;

// A WebP whose RIFF size is right but whose frame chunk runs past the end of the file.
Buf webp_with_cut_chunk() {
    Buf b = hostile::webp_cut(11000, 11000);
    const std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return b;
}

// A few dozen to a few hundred bytes each, declaring pictures of 100 to 400 megapixels: each is
// refused before any of its picture's memory is claimed, so before any is allocated or filled.
TEST(DeclaredSize, TinyFilesDeclaringHugePicturesAreRefusedBeforeClaimingMemory) {
    const auto dir = temp_folder("declared-size");
    const struct {
        const char* file;
        Buf bytes;
    } files[] = {
        {"grey.png", hostile::png_without_data(20000, 20000, 0)},
        {"rgba.png", hostile::png_without_data(11000, 11000, 6, {0x78, 0x9C, 0x62, 0x00})},
        {"screen.gif", hostile::gif_with_one_pixel(11500, 11500)},
        {"plain.tif", hostile::tiff_with_cut_strip(20000, 20000, 1)},
        {"lzw.tif", hostile::tiff_with_cut_strip(20000, 20000, 5)},
        {"deflate.tif", hostile::tiff_with_cut_strip(13000, 13000, 8, 3)},
        {"packbits.tif", hostile::tiff_with_cut_strip(20000, 20000, 32773)},
        {"riff.webp", hostile::webp_cut(11000, 11000)},
        {"chunk.webp", webp_with_cut_chunk()},
        {"grid.heic", hostile::heic_grid(2, 2, 5000, 5000)},
        {"tiles.heic", hostile::heic_grid(4, 4, 2500, 2500)},
        {"progressive-grey.jpg", hostile::jpeg_progressive_cut(9000, 1)},
        {"progressive.jpg", hostile::jpeg_progressive_cut(9000, 3)},
    };
    for (const auto& f : files) {
        write_file(dir / f.file, f.bytes);
        // Whole, and as rows, as a scan reads it.
        for (const bool as_rows : {false, true}) {
            const std::uint64_t claimed = PictureBudget::shared().claimed_total();
            const PhotoRead read = read_upright_photo(dir / f.file, nullptr, as_rows);
            EXPECT_FALSE(read.picture || read.rows) << f.file;
            EXPECT_EQ(PictureBudget::shared().claimed_total(), claimed)
                << f.file << (as_rows ? " as rows" : "");
        }
    }
}

// The densest files the encoders make (one flat shade, the strongest compression) still read
// whole: the bounds above hold for every honest file.
TEST(DeclaredSize, TheDensestHonestFilesStillRead) {
    const auto dir = temp_folder("densest");
    constexpr std::uint32_t kSide = 3000;
    const Buf flat(std::size_t{kSide} * kSide, 7);
    write_file(dir / "flat.png", png(kSide, kSide, flat, opts(PNG_COLOR_TYPE_GRAY, 8)));
    for (const int compression :
         {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS}) {
        const auto path = dir / ("flat" + std::to_string(compression) + ".tif");
        TIFF* t = TIFFOpen(path.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
        if (compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(t, TIFFTAG_ZIPQUALITY, 9);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kSide);
        for (std::uint32_t y = 0; y < kSide; ++y)
            TIFFWriteScanline(t, const_cast<std::uint8_t*>(flat.data() + std::size_t{y} * kSide), y, 0);
        TIFFClose(t);
    }
    {
        Buf gif;
        int err = 0;
        GifFileType* g = EGifOpen(
            &gif,
            [](GifFileType* f, const GifByteType* d, int n) {
                static_cast<Buf*>(f->UserData)->insert(static_cast<Buf*>(f->UserData)->end(), d, d + n);
                return n;
            },
            &err);
        GifColorType colours[2] = {{0, 0, 0}, {7, 7, 7}};
        ColorMapObject* map = GifMakeMapObject(2, colours);
        EGifPutScreenDesc(g, kSide, kSide, 1, 0, map);
        EGifPutImageDesc(g, 0, 0, kSide, kSide, false, nullptr);
        std::vector<GifPixelType> row(kSide, 1);
        for (std::uint32_t y = 0; y < kSide; ++y) EGifPutLine(g, row.data(), kSide);
        EGifCloseFile(g, &err);
        GifFreeMapObject(map);
        write_file(dir / "flat.gif", gif);
    }
    // Progressive JPEGs: their first scan, of the DC coefficients, takes one bit a block.
    for (const auto& [name, format, subsampling] : {std::tuple{"flat-grey.jpg", TJPF_GRAY, TJSAMP_GRAY},
                                                    std::tuple{"flat.jpg", TJPF_RGB, TJSAMP_444}}) {
        const Buf px(std::size_t{kSide} * kSide * tjPixelSize[format], 7);
        tjhandle t = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(tjCompress2(t, px.data(), kSide, 0, kSide, format, &out, &size, subsampling, 90,
                              TJFLAG_PROGRESSIVE),
                  0);
        write_file(dir / name, Buf(out, out + size));
        tjFree(out);
        tjDestroy(t);
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const auto picture = decode_as_stored(entry.path());
        ASSERT_TRUE(picture) << entry.path();
        EXPECT_EQ(picture->width, kSide) << entry.path();
        EXPECT_EQ(picture->height, kSide) << entry.path();
        EXPECT_EQ(picture->px8[picture->px8.size() / 2], 7) << entry.path();
    }
}

// Headers of pictures at the decoders' 512 MiB sample limit, with what each decoder looks for
// before it claims (data that could fill the picture, parameter sets) but nothing to decode.
namespace edge {

using hostile::Bytes;
using hostile::put_be;
using hostile::put_le;

Buf png(std::uint32_t side, std::uint8_t colour_type, std::uint8_t depth, std::uint64_t samples) {
    Buf b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be(ihdr, side, 4);
    put_be(ihdr, side, 4);
    ihdr.insert(ihdr.end(), {depth, colour_type, 0, 0, 0});
    hostile::png_chunk(b, "IHDR", ihdr);
    if (colour_type == 3) hostile::png_chunk(b, "PLTE", {10, 20, 30});
    // Deflate inflates at most 1032 bytes a byte: enough bytes, none of them a stream.
    hostile::png_chunk(b, "IDAT", Bytes(samples * depth / 8 / 1032 + 1, 0));
    hostile::png_chunk(b, "IEND", {});
    return b;
}

// One Deflate strip of `spp` samples of `bits`, with as many bytes as could fill it.
Buf tiff(std::uint32_t side, std::uint16_t spp, std::uint16_t bits, std::uint16_t photometric) {
    Buf b = {'I', 'I', 42, 0};
    put_le(b, 8, 4);
    const std::uint64_t strip = std::uint64_t{side} * side * spp * bits / 8;
    const std::uint32_t data_at = 8 + 2 + 11 * 12 + 4 + 8;
    const std::uint32_t bits_at = data_at - 8;
    const struct {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    } entries[] = {
        {256, 4, 1, side},
        {257, 4, 1, side},
        {258, 3, spp, spp == 1 ? bits : bits_at},
        {259, 3, 1, 8},
        {262, 3, 1, photometric},
        {273, 4, 1, data_at},
        {277, 3, 1, spp},
        {278, 4, 1, side},
        {279, 4, 1, static_cast<std::uint32_t>(strip / 1032 + 1)},
        {284, 3, 1, 1},
        {338, 3, 1, 2},  // a fourth sample is unassociated alpha (CMYK files have no alpha)
    };
    put_le(b, std::size(entries) - (spp == 4 && photometric == 2 ? 0 : 1), 2);
    for (const auto& e : entries) {
        if (e.tag == 338 && !(spp == 4 && photometric == 2)) continue;
        put_le(b, e.tag, 2);
        put_le(b, e.type, 2);
        put_le(b, e.count, 4);
        put_le(b, e.value, 4);
    }
    put_le(b, 0, 4);
    b.resize(bits_at, 0);
    for (int i = 0; i < 4; ++i) put_le(b, bits, 2);
    b.resize(data_at + strip / 1032 + 1, 0);
    return b;
}

// A WebP frame header of side x side, the chunk as long as the frame says it is.
Buf webp(std::uint32_t side, bool alpha) {
    Bytes frame;
    if (alpha) {
        frame = {0x2F};
        put_le(frame, (side - 1) | (side - 1) << 14 | 1u << 28, 4);
    } else {
        frame = {0x50, 0x01, 0x00, 0x9D, 0x01, 0x2A};
        put_le(frame, side, 2);
        put_le(frame, side, 2);
    }
    frame.resize(32, 0);
    Buf b;
    hostile::put_text(b, "RIFF");
    put_le(b, 4 + 8 + frame.size(), 4);
    hostile::put_text(b, alpha ? "WEBPVP8L" : "WEBPVP8 ");
    put_le(b, frame.size(), 4);
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
}

// A palette bitmap coded in runs whose first code ends the picture: the rest is black.
Buf bmp(std::uint32_t side) {
    Buf b = {'B', 'M'};
    put_le(b, 14 + 40 + 4 + 2, 4);
    put_le(b, 0, 4);
    put_le(b, 14 + 40 + 4, 4);
    put_le(b, 40, 4);
    put_le(b, side, 4);
    put_le(b, side, 4);
    put_le(b, 1, 2);
    put_le(b, 8, 2);
    put_le(b, 1, 4);  // run-length coded, 8 bits
    b.resize(14 + 40 - 8, 0);
    put_le(b, 1, 4);  // one colour
    put_le(b, 0, 4);
    b.insert(b.end(), {10, 20, 30, 0, 0, 1});
    return b;
}

// A JPEG of TurboJPEG's whose frame header then declares side x side.
Buf jpeg(std::uint32_t side, int format, int subsampling, int flags = 0) {
    const std::uint32_t w = 16, h = 16;
    Buf px(std::size_t{w} * h * tjPixelSize[format], 99);
    tjhandle t = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(t, px.data(), int(w), 0, int(h), format, &out, &size, subsampling, 90, flags);
    Buf b(out, out + size);
    tjFree(out);
    tjDestroy(t);
    for (std::size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
            b[i + 5] = std::uint8_t(side >> 8), b[i + 6] = std::uint8_t(side);
            b[i + 7] = std::uint8_t(side >> 8), b[i + 8] = std::uint8_t(side);
            break;
        }
    // A progressive file holds at least a bit for each block of its first scan.
    if (flags & TJFLAG_PROGRESSIVE) {
        const std::uint64_t blocks = std::uint64_t{(side + 7) / 8} * ((side + 7) / 8) * tjPixelSize[format];
        b.insert(b.end() - 2, blocks / 8 + 1, 0);
    }
    return b;
}

// A small HEIC of libheif's whose every size property then declares side x side.
Buf heic(const std::filesystem::path& dir, std::uint32_t side) {
    const auto file = dir / "small.heic";
    if (!testing::encode_heic(file, testing::gradient(64, 64), heif_orientation_normal, {})) return {};
    Buf b = testing::read_file(file);
    for (std::size_t i = 4; i + 16 <= b.size(); ++i)
        if (std::memcmp(b.data() + i, "ispe", 4) == 0)
            for (int k = 0; k < 4; ++k) {
                b[i + 8 + k] = std::uint8_t(side >> (24 - 8 * k));
                b[i + 12 + k] = std::uint8_t(side >> (24 - 8 * k));
            }
    return b;
}

}  // namespace edge

// Every kind of picture the decoders make, at their 512 MiB sample limit (the largest square
// its samples allow), is claimed within the memory set aside for pictures: the way the reader
// takes it claims no more than the budget holds. Nothing is allocated or decoded: the claims
// are only watched.
TEST(DeclaredSize, PicturesAtTheSampleLimitAreClaimedWithinTheBudget) {
    const auto dir = temp_folder("sample-limit");
    // The largest square side whose samples fit in 512 MiB at this many bytes a pixel.
    const auto side = [](std::uint64_t bytes_per_pixel) {
        return static_cast<std::uint32_t>(std::sqrt(double(kMaxPictureBytes) / double(bytes_per_pixel)));
    };
    testing::ExifFields six;
    six.orientation = 6;
    const struct {
        const char* file;
        Buf bytes;
    } files[] = {
        {"grey.png", edge::png(side(1), 0, 8, std::uint64_t{side(1)} * side(1))},
        {"grey-alpha.png", edge::png(side(2), 4, 8, std::uint64_t{side(2)} * side(2) * 2)},
        {"rgb.png", edge::png(side(3), 2, 8, std::uint64_t{side(3)} * side(3) * 3)},
        {"rgba.png", edge::png(side(4), 6, 8, std::uint64_t{side(4)} * side(4) * 4)},
        {"palette.png", edge::png(side(3), 3, 8, std::uint64_t{side(3)} * side(3))},
        {"grey16.png", edge::png(side(2), 0, 16, std::uint64_t{side(2)} * side(2))},
        {"grey-alpha16.png", edge::png(side(4), 4, 16, std::uint64_t{side(4)} * side(4) * 2)},
        {"rgb16.png", edge::png(side(6), 2, 16, std::uint64_t{side(6)} * side(6) * 3)},
        {"rgba16.png", edge::png(side(8), 6, 16, std::uint64_t{side(8)} * side(8) * 4)},
        {"screen.gif",
         [&] {
             Buf b = hostile::gif_with_one_pixel(std::uint16_t(side(4)), std::uint16_t(side(4)));
             b.resize(std::uint64_t{side(4)} * side(4) / (4096 * 8) + 64, 0);
             return b;
         }()},
        {"lossy.webp", edge::webp(side(3), false)},
        {"alpha.webp", edge::webp(side(4), true)},
        {"runs.bmp", edge::bmp(side(3))},
        {"grey.tif", edge::tiff(side(1), 1, 8, 1)},
        {"rgb16.tif", edge::tiff(side(6), 3, 16, 2)},
        {"rgba.tif", edge::tiff(side(4), 4, 8, 2)},
        {"cmyk.tif", edge::tiff(side(4), 4, 8, 5)},
        {"photo.heic", edge::heic(dir, side(3))},
        {"baseline.jpg", edge::jpeg(side(3), TJPF_RGB, TJSAMP_420)},
        {"turned.jpg",
         testing::with_app1(edge::jpeg(side(3), TJPF_RGB, TJSAMP_420), testing::exif_tiff(six))},
        {"progressive.jpg", edge::jpeg(side(3), TJPF_RGB, TJSAMP_444, TJFLAG_PROGRESSIVE)},
        {"grey.jpg", edge::jpeg(side(1), TJPF_GRAY, TJSAMP_GRAY)},
        {"cmyk.jpg", edge::jpeg(side(4), TJPF_CMYK, TJSAMP_444)},
    };
    for (const auto& f : files) {
        ASSERT_FALSE(f.bytes.empty()) << f.file;
        write_file(dir / f.file, f.bytes);
        ClaimWatch watch;
        const PhotoRead read = read_upright_photo(dir / f.file, nullptr, true);
        EXPECT_FALSE(read.picture || read.rows) << f.file;
        // The first claim is the reader's; the others are fallbacks once it was refused.
        ASSERT_FALSE(watch.asked().empty()) << f.file << " made no claim";
        EXPECT_LE(watch.asked().front(), PictureBudget::shared().capacity()) << f.file;
    }
}

}  // namespace
}  // namespace pelvor::photo
