/*
 * Tests the EXIF readers. The fixtures build TIFF-structured EXIF blocks, either through exif_tiff
 * or by placing directories by hand with Tiff, and wrap them in JPEG, PNG, WebP, plain TIFF and
 * HEIC files. The tests then read back orientation, date taken, GPS coordinates and camera model.
 * Files without EXIF must give the defaults: orientation 1, and the fallback date the caller
 * passes. Each table case runs parse_exif first and asserts on it, so a block that fails to parse
 * stops that case before any field reader runs.
 */
#include "photo/formats/exif.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "photo/fixtures.hpp"
#include "photo/formats/raw.hpp"

namespace pelvor::photo {
namespace {

using namespace testing;

constexpr std::int64_t kJuly4 = 1625423405;  // 2021-07-04 18:30:05 read as UTC

// A WebP file in the extended layout carrying `tiff` in an EXIF chunk.
Buf webp_with_exif(const Buf& tiff) {
    // Only the chunks of this 2 x 2 file are kept: its 12-byte RIFF/WEBP header is skipped below,
    // and its frame follows the VP8X chunk.
    const Buf simple = webp_lossless(gradient(2, 2));
    // The RIFF size is left as zeros and filled in once the length is known. In VP8X, flag 0x08
    // marks an EXIF chunk, and the two 24-bit fields hold width-1 and height-1: 1 and 1 give the 2
    // x 2 canvas of the frame.
    Buf out = {'R', 'I', 'F', 'F', 0, 0,    0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8',
               'X', 10,  0,   0,   0, 0x08, 0, 0, 0,   1,   0,   0,   1,   0,   0};
    out.reserve(out.size() + simple.size() + tiff.size() + 16);
    out.insert(out.end(), simple.begin() + 12, simple.end());
    // Only the low two of the four little-endian size bytes are set, so the block must be under 64
    // KiB.
    const Buf header = {'E', 'X', 'I', 'F', std::uint8_t(tiff.size()), std::uint8_t(tiff.size() >> 8), 0, 0};
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), tiff.begin(), tiff.end());
    // RIFF chunks are padded to even length, and the pad byte is not counted in the chunk's size.
    if (tiff.size() & 1) out.push_back(0);
    // The RIFF size counts every byte after its own 8-byte header.
    const std::uint32_t riff = std::uint32_t(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = std::uint8_t(riff >> (8 * i));
    return out;
}

TEST(Exif, FoundInEveryContainer) {
    const auto dir = temp_folder("exif-containers");
    ExifFields s;
    s.orientation = 3;
    s.date = "2021:07:04 18:30:05";
    const Buf tiff = exif_tiff(s);
    PngOptions o = opts(PNG_COLOR_TYPE_RGB, 8);
    o.exif = tiff;
    write_file(dir / "a.jpg", with_app1(jpeg(gradient(4, 4)), tiff));
    write_file(dir / "a.tif", tiff);
    write_file(dir / "a.png", png(1, 1, {1, 2, 3}, o));
    write_file(dir / "a.webp", webp_with_exif(tiff));
    // The same fields in big-endian byte order must read identically.
    ExifFields be = s;
    be.big_endian = true;
    write_file(dir / "be.jpg", with_app1(jpeg(gradient(4, 4)), exif_tiff(be)));
    for (const char* name : {"a.jpg", "a.tif", "a.png", "a.webp", "be.jpg"}) {
        EXPECT_EQ(read_exif_orientation(dir / name), 3) << name;
        // 7 is the fallback date, returned only when no date is read; here every file carries one.
        EXPECT_EQ(exif_date_taken(dir / name, 7), kJuly4) << name;
    }
    // The container is recognised by content, not by name.
    write_file(dir / "jpeg.png", read_file(dir / "a.jpg"));
    EXPECT_EQ(read_exif_orientation(dir / "jpeg.png"), 3);

    // heif-enc copies a JPEG's Exif block into the HEIF file.
    const std::string cmd = "heif-enc -q 50 '" + (dir / "a.jpg").string() + "' -o '" +
                            (dir / "a.heic").string() + "' >/dev/null 2>&1";
    // The other containers have already been checked when this skips.
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "heif-enc is not installed";
    EXPECT_EQ(read_exif_orientation(dir / "a.heic"), 3);
    EXPECT_EQ(exif_date_taken(dir / "a.heic", 7), kJuly4);
}

TEST(Exif, WithoutDataGivesDefaults) {
    const auto dir = temp_folder("exif-none");
    write_file(dir / "plain.png", png(1, 1, {1, 2, 3}, opts(PNG_COLOR_TYPE_RGB, 8)));
    write_file(dir / "plain.jpg", jpeg(gradient(2, 2)));
    write_file(dir / "text.jpg", Buf{'h', 'i'});
    for (const char* name : {"plain.png", "plain.jpg", "text.jpg", "missing.jpg"}) {
        EXPECT_EQ(read_exif_orientation(dir / name), 1) << name;
        EXPECT_EQ(exif_date_taken(dir / name, -12345), -12345) << name;
    }
    // An IFD0 offset past the end of the data is malformed.
    Tiff t;
    t.first_ifd(4000);
    EXPECT_FALSE(parse_exif(t.b));

    // Directories of no entries (IFD0, and the Exif and GPS ones it points at): data without
    // fields. Reading them copies no table at all.
    Tiff empty;
    empty.first_ifd(8);
    // 34665 and 34853 are the TIFF pointers to the Exif and GPS directories, placed here at
    // offsets 40 and 60.
    empty.ifd(8, {{34665, kLong, 1, 40}, {34853, kLong, 1, 60}});
    empty.ifd(40, {});
    empty.ifd(60, {});
    const auto fields = parse_exif(empty.b);
    ASSERT_TRUE(fields);
    EXPECT_EQ(exif_orientation(*fields), 1);
    EXPECT_FALSE(exif_date_time_original(*fields));
    EXPECT_FALSE(read_gps_coordinate(*fields, 2, 1, 'S'));
    Tiff none;
    none.first_ifd(8);
    none.ifd(8, {});
    EXPECT_TRUE(parse_exif(none.b));
    // A directory with no entries yields exactly the default metadata.
    EXPECT_EQ(read_tiff_metadata(none.b), RawMetadata{});
}

TEST(Exif, DateTakenRules) {
    struct Case {
        std::string text;
        std::int64_t want;
    };
    // 1582934400 is 2020-02-29 00:00 UTC. The leap day is taken in 2020 and refused in 2021. Hour
    // 24 is refused too, rather than rolling over to the next day.
    const Case cases[] = {
        {"2021:07:04 18:30:05", kJuly4},
        {"2021:07:04 18:30:05.123+02:00", kJuly4},  // what follows the 19 characters is dropped
        {"2020:02:29 00:00:00", 1582934400},
        {"2021:02:29 00:00:00", -1},  // not a calendar date
        {"0000:00:00 00:00:00", -1},
        {"    :  :     :  :  ", -1},  // the blank date
        {"2021-07-04 18:30:05", -1},  // not the EXIF pattern
        {"2021:07:04 18:30", -1},     // too short
        {"2021:07:04 24:00:00", -1},
    };
    for (const auto& c : cases) {
        ExifFields s;
        s.date = c.text;
        const auto exif = parse_exif(exif_tiff(s));
        ASSERT_TRUE(exif) << c.text;
        // value_or(-1) turns a refused date into -1, which no accepted case expects.
        EXPECT_EQ(exif_date_time_original(*exif).value_or(-1), c.want) << c.text;
    }
}

TEST(Exif, OrientationValueTypes) {
    struct Case {
        std::uint16_t type;
        std::uint32_t count, value;
        std::uint16_t want;
    };
    // BYTE 8 reads as 8. LONG 0x10005 gives 5, its low 16 bits, in both byte orders. A count of 0,
    // or an ASCII '6', falls back to orientation 1.
    const Case cases[] = {{kShort, 1, 6, 6},
                          {1 /* BYTE */, 1, 8, 8},
                          {kLong, 1, 0x10005, 5},
                          {kShort, 0, 6, 1},
                          {kAscii, 1, '6', 1}};
    for (const bool be : {false, true}) {
        for (const auto& c : cases) {
            Tiff t(be);
            t.first_ifd(8);
            t.ifd(8, {{274, c.type, c.count, c.value}});
            // Byte 8 + 2 + 8 is the first entry's 4-byte value field (directory at 8, 2-byte
            // count, then tag, type and count). One-byte values sit in its first byte whatever the
            // byte order, so that byte is overwritten.
            if (c.type == 1 || c.type == kAscii) t.b[8 + 2 + 8] = std::uint8_t(c.value), t.b[8 + 2 + 9] = 0;
            const auto exif = parse_exif(t.b);
            ASSERT_TRUE(exif);
            EXPECT_EQ(exif_orientation(*exif), c.want) << "type " << c.type << " big-endian " << be;
        }
    }
}

TEST(Exif, GpsCoordinates) {
    const Rationals lat{{{48, 1}, {51, 1}, {2964, 100}}}, lon{{{2, 1}, {17, 1}, {4020, 100}}};
    struct Case {
        const char* name;
        std::string lat_ref, lon_ref;
        std::optional<Rationals> lat, lon;
        std::optional<double> want_lat, want_lon;
    };
    // 48 + 51/60 + 29.64/3600 = 48.858233, and 2 + 17/60 + 40.2/3600 = 2.2945. Only an exact
    // one-letter "S" or "W" reference makes a value negative. A zero denominator drops only that
    // coordinate.
    const Case cases[] = {
        {"north east", "N", "E", lat, lon, 48.858233, 2.2945},
        {"west", "N", "W", lat, lon, 48.858233, -2.2945},
        {"south", "S", "E", lat, lon, -48.858233, 2.2945},
        {"lower-case s stays positive", "s", "w", lat, lon, 48.858233, 2.2945},
        {"longer reference stays positive", "SS", "E", lat, lon, 48.858233, 2.2945},
        {"no references", "", "", lat, lon, 48.858233, 2.2945},
        {"zero denominator", "N", "E", Rationals{{{48, 0}, {51, 1}, {0, 1}}}, lon, std::nullopt, 2.2945},
        {"latitude only", "N", "", lat, std::nullopt, 48.858233, std::nullopt},
    };
    for (const auto& c : cases) {
        ExifFields s;
        s.lat = c.lat, s.lon = c.lon, s.lat_ref = c.lat_ref, s.lon_ref = c.lon_ref;
        const auto exif = parse_exif(exif_tiff(s));
        ASSERT_TRUE(exif) << c.name;
        // Tags 2 and 1 are the GPS latitude and its reference, and 4 and 3 the longitude and its
        // reference. The letter names the reference that negates the value.
        const auto la = read_gps_coordinate(*exif, 2, 1, 'S');
        const auto lo = read_gps_coordinate(*exif, 4, 3, 'W');
        ASSERT_EQ(la.has_value(), c.want_lat.has_value()) << c.name;
        ASSERT_EQ(lo.has_value(), c.want_lon.has_value()) << c.name;
        if (la) {
            EXPECT_NEAR(*la, *c.want_lat, 1e-6) << c.name;
        }
        if (lo) {
            EXPECT_NEAR(*lo, *c.want_lon, 1e-6) << c.name;
        }
    }
}

TEST(Exif, CameraModelAsShown) {
    struct Case {
        std::string stored;
        std::optional<std::string> want;
    };
    // Trailing spaces are trimmed, and a blank or empty model gives no value. NUL-separated
    // strings are joined as X1", "Y2.
    const Case cases[] = {
        {std::string("ABC 100\0", 8), "ABC 100"},
        {std::string("ABC 100 \0", 9), "ABC 100"},
        {std::string("   \0", 4), std::nullopt},
        {std::string("\0", 1), std::nullopt},
        {std::string("A\"B\0", 4), "A\\\"B"},                // the shown form escapes the quote
        {std::string("X1\0Y2\0", 6), "X1\", \"Y2"},          // two strings
        {std::string("Caf\xc3\xa9\0", 6), "Caf\\xc3\\xa9"},  // bytes beyond ASCII shown as escapes
    };
    for (const auto& c : cases) {
        ExifFields s;
        s.model = c.stored;
        s.orientation = 1;
        const auto exif = parse_exif(exif_tiff(s));
        ASSERT_TRUE(exif);
        EXPECT_EQ(exif_camera_model(*exif), c.want) << c.stored;
    }
}

}  // namespace
}  // namespace pelvor::photo
