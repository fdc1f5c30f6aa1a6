#include "photo/formats/reader.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "photo/fixtures.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/formats/exif.hpp"
#include "photo/formats/file_bytes.hpp"
#include "photo/picture_budget.hpp"
#include "support/vector_units.hpp"

namespace pelvor::photo {
namespace {

using namespace testing;

TEST(PhotoKind, ByExtensionOnly) {
    struct Case {
        const char* path;
        std::optional<std::string> ext;
        bool raw, heic;
    };
    const Case cases[] = {
        {"IMG_1.CR2", "cr2", true, false},
        {"/p/img_1.cr2", "cr2", true, false},
        {"photo.cr2.jpg", "jpg", false, false},
        {".cr2", std::nullopt, false, false},
        {"a.heif", "heif", false, true},
        {"A.HEIC", "heic", false, true},
        {"x.Nef", "nef", true, false},
        {"README", std::nullopt, false, false},
        {"name.", "", false, false},
        {"..", std::nullopt, false, false},
        {"/photos/", std::nullopt, false, false},
        {"a.DnG", "dng", true, false},
        {"a.\xff\xfe", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lowercase_extension(c.path), c.ext) << c.path;
        EXPECT_EQ(is_raw_path(c.path), c.raw) << c.path;
        EXPECT_EQ(is_heic_path(c.path), c.heic) << c.path;
    }
    for (const char* raw :
         {"dng", "arw", "sr2", "srf", "cr2", "cr3", "nef", "nrw", "orf", "rw2", "raf", "pef"}) {
        EXPECT_TRUE(is_raw_path(std::string("a.") + raw)) << raw;
    }
}

TEST(Orientation, EveryValueOnAThreeByTwoPicture) {
    // Pixel (x, y) holds 10 y + x.
    const Picture p = picture8(3, 2, PixelLayout::L, {0, 1, 2, 10, 11, 12});
    struct Case {
        std::uint16_t value;
        std::uint32_t w, h;
        Buf px;
    };
    const Case cases[] = {
        {0, 3, 2, {0, 1, 2, 10, 11, 12}},     {1, 3, 2, {0, 1, 2, 10, 11, 12}},
        {2, 3, 2, {2, 1, 0, 12, 11, 10}},     {3, 3, 2, {12, 11, 10, 2, 1, 0}},
        {4, 3, 2, {10, 11, 12, 0, 1, 2}},     {5, 2, 3, {0, 10, 1, 11, 2, 12}},
        {6, 2, 3, {10, 0, 11, 1, 12, 2}},     {7, 2, 3, {12, 2, 11, 1, 10, 0}},
        {8, 2, 3, {2, 12, 1, 11, 0, 10}},     {9, 3, 2, {0, 1, 2, 10, 11, 12}},
        {65535, 3, 2, {0, 1, 2, 10, 11, 12}},
    };
    for (const auto& c : cases) {
        const Picture out = apply_orientation(p, c.value);
        EXPECT_EQ(out.width, c.w) << c.value;
        EXPECT_EQ(out.height, c.h) << c.value;
        EXPECT_EQ(out.px8, c.px) << c.value;
    }
}

// Bytes that end where an unreadable page begins: a read past their end faults.
class GuardedBytes {
public:
    explicit GuardedBytes(const Buf& bytes) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        size_ = (bytes.size() + page - 1) / page * page + page;
        map_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map_ == MAP_FAILED) throw std::bad_alloc();
        std::uint8_t* guard = static_cast<std::uint8_t*>(map_) + size_ - page;
        ::mprotect(guard, page, PROT_NONE);
        data_ = guard - bytes.size();
        std::copy(bytes.begin(), bytes.end(), data_);
    }
    ~GuardedBytes() { ::munmap(map_, size_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    const std::uint8_t* data() const { return data_; }

private:
    void* map_ = nullptr;
    std::size_t size_ = 0;
    std::uint8_t* data_ = nullptr;
};

// The rows of a turned picture, asked for a few at a time, are the rows of the whole turned one;
// nothing is read past the stored picture nor written past a row. Sizes from a few pixels to
// several blocks of columns, even and odd; at every level of vector units the processor has.
TEST(Orientation, TurnedRowsAreTheRowsOfTheTurnedPicture) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{7, 5}, {8, 6}, {13, 11}, {21, 9}, {70, 133}};
    for (const auto units : pelvor::test::levels_here()) {
        const pelvor::test::ForcedUnits forced(units);
        for (const auto& [width, height] : sizes) {
            for (const PixelLayout layout : {PixelLayout::L, PixelLayout::LA, PixelLayout::RGB}) {
                Picture p;
                p.width = width;
                p.height = height;
                p.layout = layout;
                for (std::size_t i = 0; i < std::size_t{p.width} * p.height * p.channels(); ++i)
                    p.px8.push_back(static_cast<std::uint8_t>(i * 37 + 11));
                const GuardedBytes stored(p.px8);
                for (const std::uint16_t value : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
                    const Picture whole = apply_orientation(p, value);
                    const std::size_t stride =
                        std::size_t{whole.width} * p.channels() + 5;  // room after each row
                    Buf rows(stride * whole.height, 0xee);
                    for (std::uint32_t first = 0, count = 1; first < whole.height; first += count, ++count) {
                        count = std::min(count, whole.height - first);
                        turned_rows(stored.data(), p.width, p.height, p.channels(), value, first, count,
                                    rows.data() + first * stride, stride);
                    }
                    for (std::uint32_t y = 0; y < whole.height; ++y) {
                        const std::size_t n = std::size_t{whole.width} * p.channels();
                        const auto row = rows.begin() + static_cast<std::ptrdiff_t>(y * stride);
                        const std::string what =
                            "orientation " + std::to_string(value) + ", " + std::to_string(p.channels()) +
                            " channels, " + std::to_string(width) + " x " + std::to_string(height) +
                            ", row " + std::to_string(y) + " at " + pelvor::test::level_name(units);
                        ASSERT_EQ(Buf(row, row + static_cast<std::ptrdiff_t>(n)),
                                  Buf(whole.px8.begin() + static_cast<std::ptrdiff_t>(y * n),
                                      whole.px8.begin() + static_cast<std::ptrdiff_t>((y + 1) * n)))
                            << what;
                        ASSERT_EQ(Buf(row + static_cast<std::ptrdiff_t>(n),
                                      row + static_cast<std::ptrdiff_t>(stride)),
                                  Buf(5, 0xee))
                            << what;
                    }
                }
            }
        }
    }
}

TEST(Decoders, PngKeepsItsColourTypeAndDepth) {
    struct Case {
        const char* name;
        PngOptions o;
        Buf packed;  // 2 x 1 pixels
        PixelLayout layout;
        std::uint8_t bits;
        Buf px8;
        std::vector<std::uint16_t> px16;
    };
    const Case cases[] = {
        {"grey", opts(PNG_COLOR_TYPE_GRAY, 8), {7, 200}, PixelLayout::L, 8, {7, 200}, {}},
        {"grey+alpha",
         opts(PNG_COLOR_TYPE_GRAY_ALPHA, 8),
         {7, 1, 200, 2},
         PixelLayout::LA,
         8,
         {7, 1, 200, 2},
         {}},
        {"rgb", opts(PNG_COLOR_TYPE_RGB, 8), {1, 2, 3, 4, 5, 6}, PixelLayout::RGB, 8, {1, 2, 3, 4, 5, 6}, {}},
        {"rgba",
         opts(PNG_COLOR_TYPE_RGBA, 8),
         {1, 2, 3, 4, 5, 6, 7, 8},
         PixelLayout::RGBA,
         8,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {}},
        {"grey16",
         opts(PNG_COLOR_TYPE_GRAY, 16),
         {0x12, 0x34, 0xff, 0xfe},
         PixelLayout::L,
         16,
         {},
         {0x1234, 0xfffe}},
        {"rgb16",
         opts(PNG_COLOR_TYPE_RGB, 16),
         {0, 1, 0, 2, 0, 3, 1, 0, 2, 0, 3, 0},
         PixelLayout::RGB,
         16,
         {},
         {1, 2, 3, 256, 512, 768}},
        {"rgba16",
         opts(PNG_COLOR_TYPE_RGBA, 16),
         {0, 1, 0, 2, 0, 3, 0, 4, 1, 0, 2, 0, 3, 0, 4, 0},
         PixelLayout::RGBA,
         16,
         {},
         {1, 2, 3, 4, 256, 512, 768, 1024}},
        {"palette",
         opts(PNG_COLOR_TYPE_PALETTE, 8, {{10, 20, 30}, {40, 50, 60}}),
         {1, 0},
         PixelLayout::RGB,
         8,
         {40, 50, 60, 10, 20, 30},
         {}},
        {"palette+alpha",
         opts(PNG_COLOR_TYPE_PALETTE, 8, {{10, 20, 30}, {40, 50, 60}}, {0}),
         {1, 0},
         PixelLayout::RGBA,
         8,
         {40, 50, 60, 255, 10, 20, 30, 0},
         {}},
        {"grey 1-bit", opts(PNG_COLOR_TYPE_GRAY, 1), {0x40}, PixelLayout::L, 8, {0, 255}, {}},
    };
    const auto dir = temp_folder("png");
    for (const auto& c : cases) {
        // From its bytes, and read from its file as it is decoded.
        write_file(dir / "f.png", png(2, 1, c.packed, c.o));
        for (const auto& d : {decode_png(png(2, 1, c.packed, c.o)), decode_png_file(dir / "f.png")}) {
            ASSERT_TRUE(d) << c.name << ": " << d.error();
            EXPECT_EQ(d->width, 2u) << c.name;
            EXPECT_EQ(d->layout, c.layout) << c.name;
            EXPECT_EQ(d->bits, c.bits) << c.name;
            EXPECT_EQ(d->px8, c.px8) << c.name;
            EXPECT_EQ(d->px16, c.px16) << c.name;
        }
    }
    // A file cut short fails as its cut bytes do.
    const Buf whole = png(64, 64, Buf(64 * 64 * 3, 9), opts(PNG_COLOR_TYPE_RGB, 8));
    write_file(dir / "cut.png", Buf(whole.begin(), whole.end() - 20));
    const auto cut = decode_png_file(dir / "cut.png");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), decode_png(Buf(whole.begin(), whole.end() - 20)).error());
    EXPECT_FALSE(decode_png_file(dir / "missing.png"));
}

TEST(Decoders, JpegGreyAndColour) {
    const Picture grey = picture8(16, 8, PixelLayout::L, Buf(128, 90));
    const auto g = decode_jpeg(jpeg(grey));
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(g->layout, PixelLayout::L);
    EXPECT_NEAR(g->px8[40], 90, 2);

    const auto c = decode_jpeg(jpeg(corner_marked(3, 2)));
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->layout, PixelLayout::RGB);
    EXPECT_EQ(c->width, 24u);
    EXPECT_EQ(c->height, 16u);
    EXPECT_EQ(white_block(*c), std::pair(0u, 0u));

    EXPECT_EQ(jpeg_dimensions(jpeg(corner_marked(3, 2))), std::pair(24u, 16u));
    EXPECT_FALSE(decode_jpeg(Buf{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3}));
}

// A camera's layout: chroma at half resolution both ways, which libjpeg upsamples across rows.
// A w x h picture of busy samples as a JPEG of TurboJPEG's pixel format and subsampling.
Buf busy_jpeg(std::uint32_t w, std::uint32_t h, int format = TJPF_RGB, int subsampling = TJSAMP_420) {
    Buf px(std::size_t{w} * h * tjPixelSize[format]);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t((i * 7919) >> (i % 5));
    tjhandle t = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(t, px.data(), int(w), 0, int(h), format, &out, &size, subsampling, 90, 0);
    Buf b(out, out + size);
    tjFree(out);
    tjDestroy(t);
    return b;
}

// Colour JPEGs give RGB rows, grey ones grey rows and CMYK ones RGB rows: in every strip the
// samples decode_jpeg gives.
TEST(Decoders, JpegRowsAreTheDecodedPicture) {
    const struct {
        const char* name;
        Buf jpeg;
        unsigned channels;
    } kinds[] = {
        {"4:2:0", busy_jpeg(70, 45), 3},
        {"grey", busy_jpeg(70, 45, TJPF_GRAY, TJSAMP_GRAY), 1},
        {"CMYK", busy_jpeg(70, 45, TJPF_CMYK, TJSAMP_444), 3},
    };
    for (const auto& k : kinds) {
        const auto whole = decode_jpeg(k.jpeg);
        ASSERT_TRUE(whole) << whole.error();
        for (std::uint32_t strip : {1u, 16u, 17u, 45u}) {
            auto rows = JpegRows::open(k.jpeg);
            ASSERT_TRUE(rows) << rows.error();
            EXPECT_EQ(rows->width(), 70u);
            EXPECT_EQ(rows->height(), 45u);
            EXPECT_EQ(rows->channels(), k.channels) << k.name;
            const std::size_t row = 70 * k.channels;
            Buf got(row * 45 + row * strip);
            std::uint32_t y = 0;
            while (const auto n = rows->read(got.data() + y * row, strip)) {
                ASSERT_TRUE(n) << n.error();
                if (*n == 0) break;
                y += *n;
            }
            EXPECT_EQ(y, 45u) << k.name << " " << strip;
            got.resize(row * 45);
            EXPECT_EQ(got, whole->px8) << k.name << " " << strip;
        }
    }

    const Buf j = busy_jpeg(70, 45);
    // A file cut short fails part way, as decode_jpeg does.
    Buf cut = j;
    cut.resize(j.size() * 2 / 3);
    ASSERT_FALSE(decode_jpeg(cut));
    auto rows = JpegRows::open(cut);
    ASSERT_TRUE(rows) << rows.error();
    Buf out(70 * 3 * 8);
    std::expected<std::uint32_t, std::string> n;
    while ((n = rows->read(out.data(), 8)) && *n > 0) {
    }
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), decode_jpeg(cut).error());
    EXPECT_FALSE(rows->read(out.data(), 8));  // and stays failed
}

TEST(Decoders, RefuseAbove512MiBBeforeDecoding) {
    // A real JPEG whose frame header claims 30000 x 30000 pixels (2.5 GB of RGB samples).
    Buf j = jpeg(corner_marked(1, 1));
    for (std::size_t i = 2; i + 9 < j.size(); ++i) {
        if (j[i] == 0xFF && j[i + 1] == 0xC0) {
            j[i + 5] = 30000 >> 8, j[i + 6] = 30000 & 255, j[i + 7] = 30000 >> 8, j[i + 8] = 30000 & 255;
            break;
        }
    }
    EXPECT_EQ(jpeg_dimensions(j), std::pair(30000u, 30000u));
    const auto d = decode_jpeg(j);
    ASSERT_FALSE(d);
    EXPECT_NE(d.error().find("512 MiB"), std::string::npos) << d.error();

    // 16384 x 16384 RGBA at 8 bits is 1 GiB; at 16384 x 8192 it is exactly the limit.
    EXPECT_TRUE(exceeds_picture_limit(16384, 16384, 4));
    EXPECT_FALSE(exceeds_picture_limit(16384, 8192, 4));
    EXPECT_TRUE(exceeds_picture_limit(0xffffffffu, 0xffffffffu, 8));
}

TEST(Decoders, GifFirstFrameOnItsScreen) {
    const Buf out = two_frame_gif();
    const auto d = decode_gif(out);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->layout, PixelLayout::RGBA);
    EXPECT_EQ(d->width, 3u);
    EXPECT_EQ(d->height, 2u);
    Buf want(3 * 2 * 4, 0);
    want[4] = 255, want[7] = 255;  // (1, 0) red and opaque; the rest transparent
    EXPECT_EQ(d->px8, want);
}

Buf bmp(std::uint32_t header, std::int32_t w, std::int32_t h, std::uint16_t bpp, std::uint32_t compression,
        const Buf& extra /* masks or palette */, const Buf& pixels) {
    Buf b(14 + header, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(14, header);
    put32(18, std::uint32_t(w));
    put32(22, std::uint32_t(h));
    b[26] = 1;
    b[28] = std::uint8_t(bpp);
    put32(30, compression);
    if (header > 40) {  // the masks stand inside a long header
        std::memcpy(b.data() + 54, extra.data(), std::min<std::size_t>(extra.size(), header - 40));
    } else {
        b.insert(b.end(), extra.begin(), extra.end());
    }
    put32(10, std::uint32_t(b.size()));
    b.insert(b.end(), pixels.begin(), pixels.end());
    put32(2, std::uint32_t(b.size()));
    return b;
}

TEST(Decoders, BmpDepthsAndCodings) {
    struct Case {
        const char* name;
        Buf file;
        PixelLayout layout;
        Buf px;  // 3 x 2, top row first
    };
    // Rows are padded to four bytes; files store the bottom row first unless the height is negative.
    const Case cases[] = {
        {"24-bit bottom-up",
         bmp(40, 3, 2, 24, 0, {},
             {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0}),
         PixelLayout::RGB,
         {13, 12, 11, 16, 15, 14, 19, 18, 17, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
        {"8-bit palette top-down",
         bmp(40, 3, -2, 8, 0, {30, 20, 10, 0, 60, 50, 40, 0}, {0, 1, 0, 0, 1, 1, 0, 0}),
         PixelLayout::RGB,
         {10, 20, 30, 40, 50, 60, 10, 20, 30, 40, 50, 60, 40, 50, 60, 10, 20, 30}},
        {"32-bit with alpha mask",
         bmp(108, 3, -2, 32, 3, {0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0, 0, 0, 0, 0xff},
             {3, 2, 1, 9, 6, 5, 4, 0, 0, 0, 0, 255, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}),
         PixelLayout::RGBA,
         {1, 2, 3, 9, 4, 5, 6, 0, 0, 0, 0, 255, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}},
        {"8-bit run-length",
         bmp(40, 3, 2, 8, 1, {0, 0, 0, 0, 255, 255, 255, 0}, {3, 1, 0, 0, 0, 3, 1, 0, 1, 0, 0, 0, 0, 1}),
         PixelLayout::RGB,
         {255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        {"16-bit 5-5-5",
         bmp(40, 3, -2, 16, 0, {}, {0x00, 0x7c, 0xe0, 0x03, 0x1f, 0x00, 0, 0, 0xff, 0x7f, 0, 0, 0, 0, 0, 0}),
         PixelLayout::RGB,
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto d = decode_bmp(c.file);
        ASSERT_TRUE(d) << c.name << ": " << d.error();
        EXPECT_EQ(d->layout, c.layout) << c.name;
        EXPECT_EQ(d->width, 3u) << c.name;
        EXPECT_EQ(d->height, 2u) << c.name;
        EXPECT_EQ(d->px8, c.px) << c.name;
    }
    Buf truncated = bmp(40, 3, 2, 24, 0, {}, Buf(10, 0));
    EXPECT_FALSE(decode_bmp(truncated));

    // Run-length data that ends before the end-of-picture code, with rows still to fill, is cut
    // short: refused before anything is set aside for the picture its header declares.
    const Buf palette = {0, 0, 0, 0, 255, 255, 255, 0};
    for (const auto& [w, h] : {std::pair{3, 2}, std::pair{13000, 13000}}) {
        const auto cut = decode_bmp(bmp(40, w, h, 8, 1, palette, {3, 1, 0, 0}));
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error(), "BMP: truncated pixel data");
    }
    EXPECT_EQ(PictureBudget::shared().in_use(), 0u);
}

TEST(Decoders, WebpStill) {
    const Picture rgb = gradient(3, 2);
    const auto d = decode_webp(webp_lossless(rgb));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->layout, PixelLayout::RGB);
    EXPECT_EQ(d->px8, rgb.px8);

    Picture rgba = picture8(2, 1, PixelLayout::RGBA, {1, 2, 3, 4, 5, 6, 7, 255});
    const auto a = decode_webp(webp_lossless(rgba));
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->layout, PixelLayout::RGBA);
    EXPECT_EQ(a->px8[7], 255);
    EXPECT_EQ(a->px8[3], 4);
}

void write_tiff(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h, int spp, int bits,
                int photometric, const void* samples, int orientation = 1) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    if (spp == 4 || spp == 2) {
        std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    const std::size_t row = (std::size_t{w} * spp * bits + 7) / 8;
    for (std::uint32_t y = 0; y < h; ++y) {
        TIFFWriteScanline(t, const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(samples) + y * row),
                          y, 0);
    }
    TIFFClose(t);
}

TEST(Decoders, TiffSamplesAsStored) {
    const auto dir = temp_folder("tiff");
    const Picture rgb = gradient(3, 2);
    write_tiff(dir / "rgb.tif", 3, 2, 3, 8, PHOTOMETRIC_RGB, rgb.px8.data(), 6);
    const auto d = decode_tiff(dir / "rgb.tif");
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->width, 3u);  // the Orientation tag is not applied by the decoder
    EXPECT_EQ(d->px8, rgb.px8);

    const std::uint16_t grey16[] = {1, 65535, 300, 4, 5, 6};
    write_tiff(dir / "grey16.tiff", 3, 2, 1, 16, PHOTOMETRIC_MINISBLACK, grey16);
    const auto g = decode_tiff(dir / "grey16.tiff");
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(g->bits, 16);
    EXPECT_EQ(g->layout, PixelLayout::L);
    EXPECT_EQ(g->px16, std::vector<std::uint16_t>(std::begin(grey16), std::end(grey16)));

    const std::uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8};
    write_tiff(dir / "rgba.tif", 2, 1, 4, 8, PHOTOMETRIC_RGB, rgba);
    const auto a = decode_tiff(dir / "rgba.tif");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->layout, PixelLayout::RGBA);
    EXPECT_EQ(a->px8, Buf(std::begin(rgba), std::end(rgba)));

    // Bilevel goes through the library's RGBA reader, still as stored (top row first).
    const std::uint8_t bits[] = {0x80, 0x00};
    write_tiff(dir / "bilevel.tif", 2, 2, 1, 1, PHOTOMETRIC_MINISBLACK, bits);
    const auto b = decode_tiff(dir / "bilevel.tif");
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->layout, PixelLayout::RGBA);
    EXPECT_EQ(b->px8, (Buf{255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
}

TEST(ReadFileBytes, TheFileAsItWasWhenOpened) {
    const auto dir = temp_folder("bytes");
    // Sizes around the pieces the reader reads.
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, (std::size_t{4} << 20) - 1,
                                std::size_t{4} << 20, (std::size_t{4} << 20) + 1, std::size_t{9} << 20}) {
        Buf b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        write_file(dir / "f.bin", b);
        const auto got = read_file_bytes(dir / "f.bin");
        ASSERT_TRUE(got) << n;
        EXPECT_EQ(*got, b) << n;
    }
    // What a file gains after it was opened is not read, however often it is read; what it loses
    // is simply not there.
    write_file(dir / "grows.bin", Buf(1000, 1));
    const auto opened = open_photo_file(dir / "grows.bin");
    ASSERT_TRUE(opened);
    std::ofstream(dir / "grows.bin", std::ios::app) << std::string(5000, 'x');
    for (int i = 0; i < 2; ++i) {
        const auto got = read_file_bytes(*opened, FileBytes());
        ASSERT_TRUE(got);
        EXPECT_EQ(Buf(got->begin(), got->end()), Buf(1000, 1));
    }
    std::filesystem::resize_file(dir / "grows.bin", 10);
    EXPECT_EQ(read_file_bytes(*opened, FileBytes())->size(), 10u);
    // A file far larger than any photo is not read (nor, here, held: it is a hole of 3 GiB).
    write_file(dir / "huge.bin", Buf(10, 1));
    std::filesystem::resize_file(dir / "huge.bin", std::uint64_t{3} << 30);
    EXPECT_EQ(read_file_bytes(dir / "huge.bin").error(), "File too large (os error 27)");
    // A stop asked for before a read is seen before it.
    const std::atomic<bool> stop{true};
    EXPECT_EQ(read_file_bytes(dir / "f.bin", &stop).error(), "stopped");
    EXPECT_FALSE(read_file_bytes(dir / "missing.bin"));
}

TEST(ReadUpright, OtherPhotosByExtension) {
    const auto dir = temp_folder("upright");
    // A JPEG of 4 x 3 blocks stored with Orientation 6 reads as 3 x 4 blocks, turned clockwise.
    ExifFields six;
    six.orientation = 6;
    write_file(dir / "six.JPG", with_app1(jpeg(corner_marked(4, 3)), exif_tiff(six)));
    const PhotoRead r = read_upright_photo(dir / "six.JPG");
    EXPECT_EQ(r.kind, PhotoKind::Other);
    ASSERT_TRUE(r.picture);
    EXPECT_EQ(r.picture->width, 24u);
    EXPECT_EQ(r.picture->height, 32u);
    EXPECT_EQ(white_block(*r.picture), std::pair(2u, 0u));
    EXPECT_FALSE(r.raw);

    ExifFields nine;
    nine.orientation = 9;
    write_file(dir / "nine.jpeg", with_app1(jpeg(corner_marked(4, 3)), exif_tiff(nine)));
    const PhotoRead n = read_upright_photo(dir / "nine.jpeg");
    ASSERT_TRUE(n.picture);
    EXPECT_EQ(n.picture->width, 32u);

    // A TIFF file's own Orientation is applied once, by the reader.
    const Picture rgb = gradient(3, 2);
    write_tiff(dir / "turned.tif", 3, 2, 3, 8, PHOTOMETRIC_RGB, rgb.px8.data(), 6);
    const PhotoRead t = read_upright_photo(dir / "turned.tif");
    ASSERT_TRUE(t.picture);
    EXPECT_EQ(t.picture->width, 2u);
    EXPECT_EQ(t.picture->px8, rotate90(rgb).px8);

    // PNG and GIF without EXIF data read as stored.
    write_file(dir / "plain.png", png(3, 2, rgb.px8, opts(PNG_COLOR_TYPE_RGB, 8)));
    const PhotoRead p = read_upright_photo(dir / "plain.png");
    ASSERT_TRUE(p.picture);
    EXPECT_EQ(p.picture->px8, rgb.px8);

    // Content that does not match the extension, an AVIF, a missing file: no picture.
    write_file(dir / "x.jpg", Buf{'h', 'e', 'l', 'l', 'o'});
    write_file(dir / "a.avif", read_file(dir / "plain.png"));
    write_file(dir / "png.gif", read_file(dir / "plain.png"));
    for (const char* name : {"x.jpg", "a.avif", "png.gif", "missing.png", "noext"}) {
        EXPECT_FALSE(read_upright_photo(dir / name).picture) << name;
    }
}

// An uncompressed 24-bit bitmap of w x h busy pixels: a file as large as its samples.
Buf plain_bmp(std::int32_t w, std::int32_t h) {
    Buf px(std::size_t(w) * 3 * std::size_t(h));
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 31 + i / 4099);
    return bmp(40, w, h, 24, 0, {}, px);
}

// The claim a file's decoder asks for its picture, watched and refused.
std::uint64_t picture_claim(const std::filesystem::path& file, bool as_rows) {
    ClaimWatch watch;
    read_upright_photo(file, nullptr, as_rows);
    return watch.asked().empty() ? 0 : watch.asked().front();
}

// The bytes of a file read whole for its decoder are counted in the budget with its picture for
// as long as they are held: dropped once the picture is made, kept with rows that read them. A
// PNG or a JPEG is read from its file as it is decoded and never held whole.
TEST(HeldFile, FileBytesAreClaimedWithTheirPicture) {
    const auto dir = temp_folder("held");
    Buf cr3 = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'c', 'r', 'x', ' '};
    cr3.resize(300, 0);
    const Buf inner = busy_jpeg(640, 480);
    cr3.insert(cr3.end(), inner.begin(), inner.end());
    cr3.resize(cr3.size() + 2048, 0);
    write_file(dir / "photo.jpg", busy_jpeg(2000, 1500));
    write_file(dir / "photo.cr3", cr3);
    write_file(dir / "photo.bmp", plain_bmp(300, 200));
    write_file(dir / "photo.gif", two_frame_gif());
    write_file(dir / "photo.webp", webp_lossless(gradient(300, 200)));
    ASSERT_TRUE(encode_heic(dir / "photo.heic", gradient(64, 64), heif_orientation_normal, {}));
    write_file(dir / "photo.png", png(300, 200, Buf(300 * 200 * 3, 9), opts(PNG_COLOR_TYPE_RGB, 8)));
    // Above the size whose bytes are claimed before they are read.
    write_file(dir / "large.bmp", plain_bmp(2400, 2400));
    ASSERT_GE(std::filesystem::file_size(dir / "large.bmp"), (std::uint64_t{16} << 20));
    const struct {
        const char* file;
        bool as_rows;
        bool held;  // whole, for its decoder
    } cases[] = {
        {"photo.jpg", true, false},  {"photo.jpg", false, false}, {"photo.cr3", true, true},
        {"photo.cr3", false, true},  {"photo.bmp", false, true},  {"photo.gif", false, true},
        {"photo.webp", false, true}, {"photo.heic", false, true}, {"large.bmp", false, true},
        {"photo.png", false, false},
    };
    PictureBudget& budget = PictureBudget::shared();
    ASSERT_EQ(budget.in_use(), 0u);
    for (const auto& c : cases) {
        const std::string what = std::string(c.file) + (c.as_rows ? " as rows" : "");
        const std::uint64_t picture = picture_claim(dir / c.file, c.as_rows);
        ASSERT_GT(picture, 0u) << what;
        const std::uint64_t file = c.held ? std::filesystem::file_size(dir / c.file) : 0;
        const std::uint64_t before = budget.claimed_total();
        {
            const PhotoRead read = read_upright_photo(dir / c.file, nullptr, c.as_rows);
            ASSERT_TRUE(read.picture || read.rows) << what;
            EXPECT_EQ(read.rows.has_value(), c.as_rows) << what;
            EXPECT_EQ(budget.claimed_total() - before, picture + file) << what;
            EXPECT_EQ(budget.in_use(), read.rows ? picture + file : picture) << what;
        }
        EXPECT_EQ(budget.in_use(), 0u) << what;
    }
}

// A thread holding a file's counted bytes never waits for its picture's memory: when that is not
// free beside them, it gives the bytes back, waits for both at once and reads the file again.
TEST(HeldFile, ReadsAgainRatherThanWaitHoldingTheFile) {
    const auto dir = temp_folder("held-again");
    const Buf bytes = plain_bmp(2400, 2400);
    write_file(dir / "large.bmp", bytes);
    const std::uint64_t file = bytes.size();
    const std::uint64_t picture = picture_claim(dir / "large.bmp", false);
    ASSERT_GT(picture, 0u);
    Buf pixels;
    {
        const auto want = decode_bmp(bytes);
        ASSERT_TRUE(want);
        pixels = want->px8;
    }
    PictureBudget& budget = PictureBudget::shared();
    ASSERT_EQ(budget.in_use(), 0u);
    // Room for the file's bytes, not for its picture beside them.
    auto taken = budget.claim(budget.capacity() - file - picture / 2);
    ASSERT_TRUE(taken);
    const std::uint64_t before = budget.claimed_total();
    auto reading = std::async(std::launch::async, [&] { return read_upright_other(dir / "large.bmp"); });
    while (budget.waiting() != 1) std::this_thread::yield();
    // It claimed the file's bytes before reading them, and waits holding none of it.
    EXPECT_EQ(budget.claimed_total() - before, file);
    EXPECT_EQ(budget.in_use(), taken->bytes());
    taken.reset();
    std::optional<Picture> read = reading.get();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->px8, pixels);
    EXPECT_EQ(budget.claimed_total() - before, file + file + picture);
    EXPECT_EQ(budget.in_use(), picture);
    read.reset();
    EXPECT_EQ(budget.in_use(), 0u);
}

}  // namespace
}  // namespace pelvor::photo
