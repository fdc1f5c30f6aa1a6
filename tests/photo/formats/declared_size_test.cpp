// Files whose headers declare more picture than their bytes can hold.
#include <gtest/gtest.h>

#include "photo/fixtures.hpp"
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
    };
    for (const auto& f : files) {
        write_file(dir / f.file, f.bytes);
        const std::uint64_t claimed = PictureBudget::shared().claimed_total();
        const PhotoRead read = read_upright_photo(dir / f.file);
        EXPECT_FALSE(read.picture) << f.file;
        EXPECT_EQ(PictureBudget::shared().claimed_total(), claimed) << f.file;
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
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const auto picture = decode_as_stored(entry.path());
        ASSERT_TRUE(picture) << entry.path();
        EXPECT_EQ(picture->width, kSide) << entry.path();
        EXPECT_EQ(picture->height, kSide) << entry.path();
        EXPECT_EQ(picture->px8[picture->px8.size() / 2], 7) << entry.path();
    }
}

}  // namespace
}  // namespace pelvor::photo
