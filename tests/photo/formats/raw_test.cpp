#include "photo/formats/raw.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "photo/fixtures.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/formats/jpeg_header_scan.hpp"
#include "photo/formats/reader.hpp"

namespace pelvor::photo {
namespace {

using namespace testing;

constexpr std::int64_t kJuly4 = 1625423405;  // 2021-07-04 18:30:05 read as UTC
using Dims = std::pair<std::uint32_t, std::uint32_t>;

TEST(TiffWalker, NotATiffStructure) {
    EXPECT_EQ(read_tiff_metadata(Buf{'I', 'I', 42, 0, 8, 0, 0}), RawMetadata{});
    Buf mixed = Tiff().b;
    mixed[1] = 'M';
    EXPECT_EQ(read_tiff_metadata(mixed), RawMetadata{});
    EXPECT_EQ(read_tiff_metadata(Buf{0, 0, 0, 24, 'f', 't', 'y', 'p', 'c', 'r', 'x', ' '}), RawMetadata{});
}

TEST(TiffWalker, OrientationSizeAndDate) {
    for (const bool be : {true, false}) {
        // IFD0 160 x 120 with Orientation 6, a sub-IFD 6000 x 4000 with Orientation 8, and an Exif
        // IFD declaring 6000 x 4000 too with the capture date.
        Tiff t(be);
        t.first_ifd(8);
        t.ifd(8, {{256, kShort, 1, 160},
                  {257, kShort, 1, 120},
                  {274, kShort, 1, 6},
                  {330, kLong, 1, 200},
                  {34665, kLong, 1, 300}});
        t.ifd(200, {{256, kLong, 1, 6000}, {257, kLong, 1, 4000}, {274, kShort, 1, 8}});
        t.ifd(300, {{36867, kAscii, 20, 400}, {40962, kLong, 1, 6000}, {40963, kShort, 1, 4000}});
        t.put(400, std::string("2021:07:04 18:30:05\0", 20));
        const RawMetadata m = read_tiff_metadata(t.b);
        EXPECT_EQ(m.orientation, 6) << be;
        EXPECT_EQ(m.dims, Dims(6000, 4000)) << be;
        EXPECT_EQ(m.taken, kJuly4) << be;
    }
}

TEST(TiffWalker, DateTimeOriginalRules) {
    struct Case {
        std::string text;
        std::uint32_t count;
        std::optional<std::int64_t> want;
    };
    const Case cases[] = {
        {"2021:07:04 18:30:05", 20, kJuly4},       {"2021-07-04 18:30:05", 20, kJuly4},
        {"0000:00:00 00:00:00", 20, std::nullopt}, {"2021:07:04 18:30:05", 18, std::nullopt},
        {"2021:13:04 18:30:05", 20, std::nullopt},
    };
    for (const auto& c : cases) {
        Tiff t;
        t.first_ifd(8);
        t.ifd(8, {{36867, kAscii, c.count, 100}});
        t.put(100, c.text);
        EXPECT_EQ(read_tiff_metadata(t.b).taken, c.want) << c.text << " count " << c.count;
    }
    // A date whose 19 bytes run past the end of the file is not read.
    Tiff t;
    t.first_ifd(8);
    t.ifd(8, {{36867, kAscii, 20, 100}});
    t.put(100, std::string("2021:07:04 18:30:0"));
    EXPECT_EQ(read_tiff_metadata(t.b).taken, std::nullopt);
}

TEST(TiffWalker, BoundedOverCyclesLongChainsAndSubIfdLists) {
    // IFD0 -> IFD1 -> IFD0 again: the cycle ends, both are read.
    Tiff cycle;
    cycle.first_ifd(8);
    cycle.ifd(8, {{256, kShort, 1, 10}, {257, kShort, 1, 10}}, 100);
    cycle.ifd(100, {{256, kShort, 1, 20}, {257, kShort, 1, 20}}, 8);
    EXPECT_EQ(read_tiff_metadata(cycle.b).dims, Dims(20, 20));

    // A chain of 40 IFDs of growing width: only the first 32 are read.
    Tiff chain;
    chain.first_ifd(8);
    for (std::uint32_t i = 0; i < 40; ++i) {
        const std::uint32_t at = 8 + 40 * i;
        chain.ifd(at, {{256, kShort, 1, i + 1}, {257, kShort, 1, 1}}, i + 1 < 40 ? at + 40 : 0);
    }
    EXPECT_EQ(read_tiff_metadata(chain.b).dims, Dims(32, 1));

    // SubIFDs of count 20 (widths 101..120): only the first 16 offsets are taken.
    Tiff subs;
    subs.first_ifd(8);
    subs.ifd(8, {{330, kLong, 20, 100}});
    for (std::uint32_t k = 0; k < 20; ++k) {
        subs.u32(100 + 4 * k, 400 + 40 * k);
        subs.ifd(400 + 40 * k, {{256, kShort, 1, 101 + k}, {257, kShort, 1, 1}});
    }
    EXPECT_EQ(read_tiff_metadata(subs.b).dims, Dims(116, 1));

    // The same list typed SHORT pushes nothing.
    Tiff shorts = subs;
    shorts.u16(8 + 2 + 2, kShort);
    EXPECT_EQ(read_tiff_metadata(shorts.b).dims, std::nullopt);

    // Offsets and counts pointing past the end are skipped, not read.
    Tiff wild;
    wild.first_ifd(8);
    wild.ifd(8,
             {{330, kLong, 16, 0xfffffff0u},
              {34665, kLong, 1, 0xffffffffu},
              {256, kShort, 1, 5},
              {257, kShort, 1, 5}},
             0xfffffffeu);
    EXPECT_EQ(read_tiff_metadata(wild.b).dims, Dims(5, 5));
}

// A JPEG of w x h grey pixels.
Buf grey_jpeg(std::uint32_t w, std::uint32_t h) {
    return jpeg(picture8(w, h, PixelLayout::L, Buf(std::size_t{w} * h, 77)), 50);
}

TEST(EmbeddedJpeg, LargestFirstNestedAndTail) {
    const Buf small = grey_jpeg(8, 8), big = grey_jpeg(16, 16);
    ASSERT_LT(big.size(), 1000u);
    const auto file = [](std::initializer_list<Buf> parts) {
        Buf out(64, 0x11);
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const auto pad = [](std::size_t n) { return Buf(n, 0); };

    // Equal areas: the first one found.
    const Buf equal = file({small, pad(2000), small, pad(2000)});
    EXPECT_EQ(find_embedded_preview(equal), 64u);

    // The larger one wins wherever it stands.
    const Buf larger = file({small, pad(2000), big, pad(2000)});
    EXPECT_EQ(find_embedded_preview(larger), 64u + small.size() + 2000);

    // A candidate is probed only with at least 1024 bytes from its start to the end of the file.
    const Buf tail1023 = file({small, pad(2000), big, pad(1023 - big.size())});
    EXPECT_EQ(find_embedded_preview(tail1023), 64u);
    const Buf tail1024 = file({small, pad(2000), big, pad(1024 - big.size())});
    EXPECT_EQ(find_embedded_preview(tail1024), 64u + small.size() + 2000);

    // A larger JPEG inside an APP segment of a smaller one (an EXIF thumbnail the other way round).
    Buf outer = small;
    Buf seg = {0xFF, 0xE2, 0, 0};
    seg.insert(seg.end(), big.begin(), big.end());
    seg[2] = std::uint8_t((seg.size() - 2) >> 8), seg[3] = std::uint8_t(seg.size() - 2);
    outer.insert(outer.begin() + 2, seg.begin(), seg.end());
    EXPECT_EQ(find_embedded_preview(file({outer, pad(2000)})), 64u + 2 + 4);

    EXPECT_EQ(find_embedded_preview(pad(5000)), std::nullopt);
    EXPECT_EQ(find_embedded_preview(Buf{0xFF, 0xD8}), std::nullopt);
}

// The search as plainly defined: the decoder asked about every start with 1024 bytes after it.
std::optional<std::size_t> plain_search(const Buf& b) {
    std::optional<std::size_t> best;
    std::uint64_t best_area = 0;
    for (std::size_t s = 0; s + 3 <= b.size() && b.size() - s >= 1024; ++s) {
        if (b[s] != 0xFF || b[s + 1] != 0xD8 || b[s + 2] != 0xFF) continue;
        const auto dims = jpeg_dimensions(std::span(b).subspan(s));
        if (!dims) continue;
        const std::uint64_t area = std::uint64_t{dims->first} * dims->second;
        if (!best || area > best_area) best = s, best_area = area;
    }
    return best;
}

// Real JPEGs of several layouts, nested ones, starts followed by stray bytes, fill bytes,
// stuffed zeros and tables, then bytes changed at random near markers: the linear search finds
// exactly what asking the decoder about every start finds.
TEST(EmbeddedJpeg, SameAsAskingTheDecoderAboutEveryStart) {
    const Buf grey = grey_jpeg(16, 16), colour = jpeg(gradient(24, 16)), small = grey_jpeg(8, 8);
    Buf nested = small;  // a larger picture inside an APP2 segment of a smaller one
    Buf seg = {0xFF, 0xE2, 0, 0};
    seg.insert(seg.end(), colour.begin(), colour.end());
    seg[2] = std::uint8_t((seg.size() - 2) >> 8), seg[3] = std::uint8_t(seg.size() - 2);
    nested.insert(nested.begin() + 2, seg.begin(), seg.end());
    Buf stray = colour;  // stray bytes, fill bytes and a stuffed zero before the second marker
    const Buf junk = {0x12, 0x00, 0xFF, 0x00, 0x34, 0xFF, 0xFF};
    stray.insert(stray.begin() + 2, junk.begin(), junk.end());

    const Buf pieces[] = {grey,   colour, small,
                          nested, stray,  Buf{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x06, 0x00, 0x00}};
    static constexpr std::uint8_t kInteresting[] = {0xFF, 0xD8, 0xD9, 0xDA, 0xC0, 0xC2, 0xC4, 0xDB, 0xDD,
                                                    0xE1, 0xFE, 0x00, 0x01, 0xD0, 0x02, 0x03, 0x11};
    std::mt19937 rng(5);
    int found = 0;
    for (int round = 0; round < 400; ++round) {
        Buf b(32 + rng() % 64, 0x5a);
        for (int k = 0; k < 5; ++k) {
            const Buf& p = pieces[rng() % std::size(pieces)];
            b.insert(b.end(), p.begin(), p.end());
            b.insert(b.end(), rng() % 200, static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : 0x00));
        }
        b.resize(b.size() + 1100, 0x33);
        const int changes = round % 4 == 0 ? 0 : 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < changes; ++k) {
            const std::size_t at = rng() % b.size();
            b[at] =
                rng() % 2 ? kInteresting[rng() % std::size(kInteresting)] : static_cast<std::uint8_t>(rng());
        }
        const auto expected = plain_search(b);
        ASSERT_EQ(find_embedded_preview(b), expected) << "round " << round;
        found += expected.has_value();
    }
    EXPECT_GT(found, 200);  // most rounds keep a decodable picture
}

// Crafted starts whose headers run into each other: the work grows with the file, not faster.
TEST(EmbeddedJpeg, WorkGrowsLinearlyOnCraftedFiles) {
    const auto repeated = [](std::size_t size) {  // every unit starts a JPEG whose comment runs into the next
        static constexpr std::uint8_t kUnit[] = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x06, 0x00, 0x00};
        Buf b(size);
        for (std::size_t i = 0; i < size; ++i) b[i] = kUnit[i % 8];
        return b;
    };
    const auto into_stray_bytes = [](std::size_t size) {  // comments jumping into one run of zeros
        Buf b(size, 0);
        for (std::size_t at = 0; at + 6 < size / 2; at += 6) {
            const std::size_t length = std::min<std::size_t>(size / 2 - at + at / 6, 0xFFFF);
            b[at] = 0xFF, b[at + 1] = 0xD8, b[at + 2] = 0xFF, b[at + 3] = 0xFE;
            b[at + 4] = std::uint8_t(length >> 8), b[at + 5] = std::uint8_t(length);
        }
        return b;
    };
    const auto work = [](const Buf& b) {
        JpegHeaderScanner scanner(b);
        for (std::size_t s = 0; s + 3 <= b.size(); ++s)
            if (b[s] == 0xFF && b[s + 1] == 0xD8 && b[s + 2] == 0xFF) scanner.probe(s);
        return static_cast<double>(scanner.work());
    };
    // A bounded number of looks at each byte, at every size.
    for (const auto& make :
         {std::function<Buf(std::size_t)>(repeated), std::function<Buf(std::size_t)>(into_stray_bytes)}) {
        for (const std::size_t size : {std::size_t{256} << 10, std::size_t{4} << 20}) {
            EXPECT_LT(work(make(size)), 8.0 * static_cast<double>(size)) << size;
        }
    }
    // The 1 MiB repeated-marker file itself holds no picture, and a stop request ends the search.
    const Buf crafted = repeated(1 << 20);
    EXPECT_EQ(find_embedded_preview(crafted), std::nullopt);
    Buf with_picture = crafted;
    with_picture.resize(crafted.size() + 16, 0);  // the last comment ends in these zeros
    const Buf g = grey_jpeg(16, 16);
    with_picture.insert(with_picture.end(), g.begin(), g.end());
    with_picture.resize(with_picture.size() + 2000, 0);
    std::atomic<bool> stop{false};
    EXPECT_EQ(find_embedded_preview(with_picture, &stop), crafted.size() + 16);
    stop = true;
    EXPECT_EQ(find_embedded_preview(with_picture, &stop), std::nullopt);
}

// A RAW file: a TIFF structure declaring 6016 x 4016 with Orientation 8 and a date, and an
// embedded JPEG of 4 x 3 blocks that no IFD points at.
Buf nef_like(bool with_jpeg) {
    Tiff t(true);
    t.first_ifd(8);
    t.ifd(8, {{256, kLong, 1, 6016}, {257, kLong, 1, 4016}, {274, kShort, 1, 8}, {34665, kLong, 1, 100}});
    t.ifd(100, {{36867, kAscii, 20, 200}});
    t.put(200, std::string("2021:07:04 18:30:05\0", 20));
    t.grow(512);
    if (with_jpeg) t.put(512, jpeg(corner_marked(4, 3)));
    t.grow(t.b.size() + 4096);
    return t.b;
}

TEST(ReadUpright, RawThroughItsEmbeddedJpeg) {
    const auto dir = temp_folder("raw");
    write_file(dir / "a.NEF", nef_like(true));
    const PhotoRead r = read_upright_photo(dir / "a.NEF");
    EXPECT_EQ(r.kind, PhotoKind::Raw);
    ASSERT_TRUE(r.raw);
    EXPECT_EQ(r.raw->dims, Dims(6016, 4016));
    EXPECT_EQ(r.raw->taken, kJuly4);
    ASSERT_TRUE(r.picture);
    EXPECT_EQ(r.picture->width, 24u);  // turned 90 degrees counter-clockwise
    EXPECT_EQ(r.picture->height, 32u);
    EXPECT_EQ(white_block(*r.picture), std::pair(0u, 3u));

    // No TIFF structure (a CR3 box file): the JPEG is still found and read as stored.
    Buf cr3 = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'c', 'r', 'x', ' '};
    cr3.resize(300, 0);
    const Buf j = jpeg(corner_marked(4, 3));
    cr3.insert(cr3.end(), j.begin(), j.end());
    cr3.resize(cr3.size() + 2048, 0);
    write_file(dir / "b.cr3", cr3);
    const PhotoRead c = read_upright_photo(dir / "b.cr3");
    ASSERT_TRUE(c.raw);
    EXPECT_EQ(*c.raw, RawMetadata{});
    ASSERT_TRUE(c.picture);
    EXPECT_EQ(white_block(*c.picture), std::pair(0u, 0u));

    // Without a JPEG the date survives; an unreadable file has no metadata either.
    write_file(dir / "c.dng", nef_like(false));
    const PhotoRead n = read_upright_photo(dir / "c.dng");
    EXPECT_FALSE(n.picture);
    ASSERT_TRUE(n.raw);
    EXPECT_EQ(n.raw->taken, kJuly4);
    const PhotoRead m = read_upright_photo(dir / "missing.arw");
    EXPECT_EQ(m.kind, PhotoKind::Raw);
    EXPECT_FALSE(m.raw);
    EXPECT_FALSE(m.picture);
}

}  // namespace
}  // namespace pelvor::photo
