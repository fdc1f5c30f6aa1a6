/*
 * Tests how build_photo and build_record put together a photo's facts from a file on disk and a
 * PhotoAnalysis. Each test writes a small file (a JPEG with EXIF built by the fixtures, a PNG, or
 * plain bytes), sets its modification time, and checks the resulting Photo or Record fields. The
 * values in the given analysis come first. The file's header, EXIF and modification time fill in
 * what the analysis lacks. Files that do not exist show what a photo gone since its analysis gets
 * back.
 */
#include <gtest/gtest.h>
#include <sys/time.h>

#include "photo/analysis/analysis.hpp"
#include "photo/fixtures.hpp"

namespace pelvor::photo {
namespace {

using testing::Buf;
using testing::ExifFields;
using testing::Rationals;
namespace fs = std::filesystem;

constexpr std::int64_t kJuly4 = 1625423405;  // 2021-07-04 18:30:05 read as UTC
// Every fixture gets this modification time, so a `taken` equal to it shows the date fell back to
// the file's own time.
constexpr std::int64_t kMtime = 1700000000;

void set_mtime(const fs::path& p, std::int64_t seconds) {
    // The first entry is the access time and the second the modification time. The extra 500000 µs
    // gives a half second, so a `taken` equal to kMtime shows the fraction is dropped, not rounded
    // up.
    const timeval times[2] = {{seconds, 0}, {seconds, 500000}};
    ASSERT_EQ(::utimes(p.c_str(), times), 0);
}

// A small JPEG carrying the given EXIF data, with a known modification time.
fs::path jpeg_with(const fs::path& dir, const std::string& name, const ExifFields& exif) {
    const fs::path p = dir / name;
    // A 6 x 4 gradient, so a build without measured dims must report 6 x 4 from the JPEG header.
    testing::write_file(p,
                        testing::with_app1(testing::jpeg(testing::gradient(6, 4)), testing::exif_tiff(exif)));
    set_mtime(p, kMtime);
    return p;
}

// Degrees, minutes and seconds. For example, latitude is 48 + 51/60 + 29.64/3600 = 48.858233, and
// longitude is 2 + 17/60 + 40.20/3600 = 2.2945.
constexpr Rationals kParisLat{{{48, 1}, {51, 1}, {2964, 100}}};
constexpr Rationals kParisLon{{{2, 1}, {17, 1}, {4020, 100}}};

TEST(BuildPhoto, FileFactsNamesAndKinds) {
    const fs::path dir = testing::temp_folder("build-names");
    struct Case {
        std::string name, format;
        std::optional<std::string> kind;
    };
    // Format is the extension upper-cased, or empty without one, and only the NEF case expects a
    // kind.
    for (const Case& c : {Case{"photo.Nef", "NEF", "NEF"}, Case{"photo.jpeg", "JPEG", std::nullopt},
                          Case{"README", "", std::nullopt}}) {
        // The 100 bytes are not a picture, so size comes from the file alone and no preview
        // dimensions appear.
        testing::write_file(dir / c.name, Buf(100, 'x'));
        const Photo p = build_photo(dir / c.name, PhotoAnalysis{}, "given");
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.path, (dir / c.name).string());
        EXPECT_EQ(p.format, c.format) << c.name;
        EXPECT_EQ(p.kind, c.kind) << c.name;
        EXPECT_EQ(p.size, 100u);
        EXPECT_EQ(p.preview, "given");
        EXPECT_FALSE(p.thumb);
        EXPECT_EQ(p.bad_shot, BadShot{});
        EXPECT_FALSE(p.library || p.missing);
        EXPECT_FALSE(p.preview_dims);
    }
}

TEST(BuildPhoto, SizeFromTheAnalysisElseTheHeader) {
    const fs::path dir = testing::temp_folder("build-size");
    const fs::path jpg = jpeg_with(dir, "a.jpg", {});
    PhotoAnalysis measured;
    measured.dims = {3000, 4000};
    measured.blur = 2.5;
    measured.colour = Colour{135.0f, 1.0f};
    measured.measurements.focus = 0.5;
    // The measured dims win over the JPEG header's 6 x 4.
    Photo p = build_photo(jpg, measured, "a");
    EXPECT_EQ(p.width, 3000u);
    EXPECT_EQ(p.height, 4000u);
    EXPECT_EQ(p.blur, 2.5);
    EXPECT_EQ(p.colour, measured.colour);
    EXPECT_EQ(p.measurements, measured.measurements);
    p = build_photo(jpg, PhotoAnalysis{}, "a");
    EXPECT_EQ(p.width, 6u);  // the JPEG header's own size
    EXPECT_EQ(p.height, 4u);

    // A text file named x.jpg: no size, dated by its modification time.
    testing::write_file(dir / "x.jpg", Buf{'h', 'i'});
    set_mtime(dir / "x.jpg", kMtime);
    p = build_photo(dir / "x.jpg", PhotoAnalysis{}, "x");
    EXPECT_EQ(p.width, 0u);
    EXPECT_EQ(p.height, 0u);
    EXPECT_EQ(p.format, "JPG");
    EXPECT_EQ(p.taken, kMtime);
    EXPECT_FALSE(p.blur);

    // A file gone since its analysis.
    p = build_photo(dir / "gone.jpg", PhotoAnalysis{}, "gone");
    EXPECT_EQ(p.size, 0u);
    EXPECT_EQ(p.taken, 0);
}

TEST(BuildPhoto, GpsPositionRules) {
    const fs::path dir = testing::temp_folder("build-gps");
    struct Case {
        const char* what;
        std::optional<Rationals> lat, lon;
        std::string lat_ref, lon_ref;
        std::optional<double> want_lat, want_lon;
    };
    // A lower-case "s" is not read as south. An all-zero position, a latitude past 90 and a zero
    // denominator each drop both coordinates, and a missing longitude drops the latitude too.
    const Case cases[] = {
        {"north east", kParisLat, kParisLon, "N", "E", 48.858233, 2.2945},
        {"west", kParisLat, kParisLon, "N", "W", 48.858233, -2.2945},
        {"south", kParisLat, kParisLon, "S", "E", -48.858233, 2.2945},
        {"lower-case s", kParisLat, kParisLon, "s", "E", 48.858233, 2.2945},
        {"zero", Rationals{{{0, 1}, {0, 1}, {0, 1}}}, Rationals{{{0, 1}, {0, 1}, {0, 1}}}, "N", "E",
         std::nullopt, std::nullopt},
        {"latitude 95", Rationals{{{95, 1}, {0, 1}, {0, 1}}}, kParisLon, "N", "E", std::nullopt,
         std::nullopt},
        {"zero denominator", Rationals{{{48, 0}, {0, 1}, {0, 1}}}, kParisLon, "N", "E", std::nullopt,
         std::nullopt},
        {"no longitude", kParisLat, std::nullopt, "N", "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ExifFields e;
        e.lat = c.lat, e.lon = c.lon, e.lat_ref = c.lat_ref, e.lon_ref = c.lon_ref;
        const Photo p = build_photo(jpeg_with(dir, "g.jpg", e), PhotoAnalysis{}, "g");
        // Latitude and longitude come together or not at all.
        ASSERT_EQ(p.lat.has_value(), c.want_lat.has_value()) << c.what;
        ASSERT_EQ(p.lon.has_value(), c.want_lon.has_value()) << c.what;
        if (p.lat) {
            EXPECT_NEAR(*p.lat, *c.want_lat, 5e-7) << c.what;
            EXPECT_NEAR(*p.lon, *c.want_lon, 5e-7) << c.what;
        }
    }
}

TEST(BuildPhoto, CameraModelAndDateTaken) {
    const fs::path dir = testing::temp_folder("build-exif");
    ExifFields e;
    // A trailing space and NUL are trimmed from the model, leaving "ABC 100".
    e.model = std::string("ABC 100 \0", 9);
    e.date = "2021:07:04 18:30:05";
    // The record says where the date came from, and keeps the file's own time beside it.
    Record r = build_record(jpeg_with(dir, "m.jpg", e), PhotoAnalysis{}, "m");
    Photo p = r.photo;
    EXPECT_EQ(p.device, "ABC 100");
    EXPECT_EQ(p.taken, kJuly4);
    EXPECT_FALSE(r.taken_from_file);
    EXPECT_EQ(r.modified, kMtime);

    // A model of only spaces gives no device.
    e.model = std::string("    \0", 5);
    EXPECT_FALSE(build_photo(jpeg_with(dir, "blank.jpg", e), PhotoAnalysis{}, "b").device);

    // A RAW file keeps its own capture time over its EXIF date.
    PhotoAnalysis raw;
    raw.taken = 1234;
    // The .nef name and the analysis's own capture time of 1234 outrank the EXIF date.
    r = build_record(jpeg_with(dir, "r.nef", e), raw, "r");
    EXPECT_EQ(r.photo.taken, 1234);
    EXPECT_FALSE(r.taken_from_file);

    // No EXIF data at all: the modification time in whole seconds.
    const fs::path png = dir / "p.png";
    testing::write_file(png, testing::png(1, 1, Buf{1, 2, 3}, testing::opts(PNG_COLOR_TYPE_RGB, 8)));
    set_mtime(png, kMtime);
    r = build_record(png, PhotoAnalysis{}, "p");
    EXPECT_EQ(r.photo.taken, kMtime);
    EXPECT_TRUE(r.taken_from_file);
    EXPECT_EQ(r.modified, kMtime);
    EXPECT_FALSE(r.photo.device);
    EXPECT_FALSE(r.photo.lat);

    // A file gone since its analysis: its age is unknown.
    r = build_record(dir / "gone.png", PhotoAnalysis{}, "g");
    EXPECT_TRUE(r.taken_from_file);
    EXPECT_FALSE(r.modified);
}

}  // namespace
}  // namespace pelvor::photo
