#include "photo/measure/analysis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "photo/fixtures.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/formats/reader.hpp"
#include "photo/measure/bad_shot_measures.hpp"
#include "photo/measure/colour.hpp"
#include "photo/measure/photo_hash.hpp"
#include "photo/measure/sharpness.hpp"
#include "photo/measure_fixtures.hpp"
#include "photo/rendition/rendition.hpp"
#include "platform/folders.hpp"

namespace pelvor::photo {
namespace {

using testing::Buf;
namespace fs = std::filesystem;

using Dims = std::pair<std::uint32_t, std::uint32_t>;
constexpr std::int64_t kJuly4 = 1625423405;  // 2021-07-04 18:30:05 read as UTC

Picture textured(std::uint32_t w, std::uint32_t h) {
    return test::rgb_picture(w, h, [w, h](auto x, auto y) -> test::Rgb {
        return {static_cast<std::uint8_t>(x * 255 / w), test::noise(x / 3, y / 3),
                static_cast<std::uint8_t>(y * 255 / h)};
    });
}

// A RAW file: a TIFF structure declaring 6016 x 4016, Orientation 8 and a capture date, with the
// given JPEG embedded after it.
Buf raw_file(const Buf& embedded, bool with_tiff = true) {
    if (!with_tiff) {
        Buf b{0, 0, 0, 24, 'f', 't', 'y', 'p', 'c', 'r', 'x', ' '};
        b.resize(64, 0);
        b.insert(b.end(), embedded.begin(), embedded.end());
        return b;
    }
    testing::Tiff t;
    t.first_ifd(8);
    t.ifd(8, {{256, testing::kLong, 1, 6016},
              {257, testing::kLong, 1, 4016},
              {274, testing::kShort, 1, 8},
              {34665, testing::kLong, 1, 200}});
    t.ifd(200, {{36867, testing::kAscii, 20, 300}});
    t.put(300, std::string("2021:07:04 18:30:05\0", 20));
    t.grow(400);
    t.b.insert(t.b.end(), embedded.begin(), embedded.end());
    return t.b;
}

TEST(MeasurePhoto, JpegTurnedByItsOrientation) {
    const fs::path dir = testing::temp_folder("measure-jpeg");
    testing::ExifFields exif;
    exif.orientation = 6;
    const Picture stored = textured(400, 300);
    testing::write_file(dir / "six.jpg", testing::with_app1(testing::jpeg(stored), testing::exif_tiff(exif)));
    const PhotoAnalysis a = measure_photo(dir / "six.jpg");
    EXPECT_EQ(a.dims, Dims(300, 400));
    EXPECT_FALSE(a.preview_jpeg);
    ASSERT_TRUE(a.thumb_jpeg);
    EXPECT_EQ(jpeg_dimensions(*a.thumb_jpeg), Dims(240, 320));
    EXPECT_FALSE(a.taken);
    ASSERT_TRUE(a.blur);
    EXPECT_GT(*a.blur, 0.0);
    ASSERT_TRUE(a.phash);
    ASSERT_TRUE(a.turned);
    // Measured on the upright picture.
    const auto upright = rotate90(*decode_jpeg(testing::read_file(dir / "six.jpg")));
    EXPECT_EQ(a.phash, photo_hash(upright));
    EXPECT_EQ(a.blur, sharpness_score(to_grey8(upright)));
    EXPECT_EQ(a.measurements, measure_bad_shot(upright, FaceModel{}));
}

TEST(MeasurePhoto, UndecodablePhotosGiveTheEmptyAnalysis) {
    const fs::path dir = testing::temp_folder("measure-empty");
    testing::write_file(dir / "x.jpg", Buf{'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'});
    testing::write_file(dir / "y.avif", Buf{0, 0, 0, 24, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'});
    EXPECT_EQ(measure_photo(dir / "x.jpg"), PhotoAnalysis{});
    EXPECT_EQ(measure_photo(dir / "y.avif"), PhotoAnalysis{});
    EXPECT_EQ(measure_photo(dir / "missing.png"), PhotoAnalysis{});
    EXPECT_EQ(measure_photo(dir / "missing.nef"), PhotoAnalysis{});  // unreadable RAW: no date either

    // A large photo cut short fails after part of it has been measured: nothing of it is kept.
    Buf cut = testing::jpeg(textured(1800, 1200));
    cut.resize(cut.size() * 3 / 4);
    testing::write_file(dir / "cut.jpg", cut);
    EXPECT_EQ(measure_photo(dir / "cut.jpg"), PhotoAnalysis{});
}

// A camera JPEG whose copy stopped just before its end marker is measured like the whole file,
// whether it is read row by row (upright) or whole and turned; one that lost rows is not.
TEST(MeasurePhoto, JpegWithoutItsEndMarker) {
    const fs::path dir = testing::temp_folder("measure-no-end");
    testing::ExifFields exif;
    exif.orientation = 6;
    const Buf upright = testing::jpeg(textured(1800, 1200));
    const Buf turned = testing::with_app1(upright, testing::exif_tiff(exif));
    for (const Buf* whole : {&upright, &turned}) {
        testing::write_file(dir / "whole.jpg", *whole);
        const PhotoAnalysis measured = measure_photo(dir / "whole.jpg");
        ASSERT_TRUE(measured.blur);
        for (const std::size_t cut : {1, 2, 100}) {
            testing::write_file(dir / "cut.jpg", Buf(whole->begin(), whole->end() - std::ptrdiff_t(cut)));
            const PhotoAnalysis a = measure_photo(dir / "cut.jpg");
            if (cut <= 2)
                EXPECT_EQ(a, measured) << "cut " << cut;
            else
                EXPECT_EQ(a, PhotoAnalysis{}) << "cut " << cut;
        }
    }
}

TEST(MeasurePhoto, RawThroughItsEmbeddedPicture) {
    const fs::path dir = testing::temp_folder("measure-raw");
    const Buf embedded = testing::jpeg(textured(162, 108));
    testing::write_file(dir / "a.nef", raw_file(embedded));
    const PhotoAnalysis a = measure_photo(dir / "a.nef");
    EXPECT_EQ(a.dims, Dims(4016, 6016));  // the declared size, turned for orientation 8
    EXPECT_EQ(a.taken, kJuly4);
    EXPECT_EQ(a.phash, photo_hash(rotate270(*decode_jpeg(embedded))));
    ASSERT_TRUE(a.preview_jpeg && a.thumb_jpeg);
    EXPECT_EQ(jpeg_dimensions(*a.preview_jpeg), Dims(108, 162));  // fits already: full size
    EXPECT_EQ(jpeg_dimensions(*a.thumb_jpeg), Dims(108, 162));

    // No embedded picture: only the date survives.
    testing::write_file(dir / "b.nef", raw_file(Buf(2000, 0x55)));
    PhotoAnalysis only_date;
    only_date.taken = kJuly4;
    EXPECT_EQ(measure_photo(dir / "b.nef"), only_date);

    // No TIFF structure: measures, but no size and no date.
    testing::write_file(dir / "c.cr3", raw_file(embedded, false));
    const PhotoAnalysis c = measure_photo(dir / "c.cr3");
    EXPECT_TRUE(c.blur);
    EXPECT_TRUE(c.phash);
    EXPECT_FALSE(c.dims);
    EXPECT_FALSE(c.taken);
}

TEST(MeasurePhoto, EightBitGreyIsTheBadShotGrey) {
    // measure_photo scores sharpness on the bad-shot grey of 8-bit pictures: both must agree.
    Picture rgb = textured(50, 40);
    Picture rgba = rgb, grey = to_grey8(rgb), grey_alpha;
    rgba.layout = PixelLayout::RGBA;
    rgba.px8.clear();
    grey_alpha = grey;
    grey_alpha.layout = PixelLayout::LA;
    grey_alpha.px8.clear();
    for (std::size_t i = 0; i < rgb.px8.size() / 3; ++i) {
        rgba.px8.insert(rgba.px8.end(), {rgb.px8[3 * i], rgb.px8[3 * i + 1], rgb.px8[3 * i + 2], 7});
        grey_alpha.px8.insert(grey_alpha.px8.end(), {grey.px8[i], 9});
    }
    for (const Picture* p : {&rgb, &rgba, &grey, &grey_alpha}) {
        LumaHistogram h{};
        EXPECT_EQ(to_grey8(*p).px8, bad_shot_grey(to_rgb8(*p), h).px8) << p->channels();
    }
}

// measure_photo makes all its reductions and the bad-shot grey in one pass over the rows: every
// result must be what the plain measures give on the decoded picture, for pictures narrower and
// wider than the 1024-wide reduction, with heights that end strips of 64 rows part way, under a
// cell, and through the renditions of RAW previews and of grey pictures.
PhotoAnalysis plain_analysis(const Picture& upright, bool raw, const FaceModel& model) {
    PhotoAnalysis a;
    const Picture rgb = to_rgb8(upright);
    a.phash = photo_hash(rgb);
    a.turned = rotated_hashes(rgb);
    a.blur = sharpness_score(to_grey8(upright));
    a.colour = dominant_colour(rgb);
    a.measurements = measure_bad_shot(rgb, model);
    if (raw) a.preview_jpeg = make_preview_jpeg(upright);
    a.thumb_jpeg = make_thumbnail_jpeg(upright);
    if (!raw) a.dims = Dims(upright.width, upright.height);  // a RAW without its TIFF tells none
    return a;
}

void expect_one_pass_is_plain(const fs::path& dir, const FaceModel& model) {
    struct Case {
        std::uint32_t w, h;
        bool raw, grey;
        std::uint16_t turn = 1;  // the EXIF orientation (a RAW file's: 8, from its TIFF structure)
    };
    // Beyond 1600 pixels a JPEG is measured from its rows as they are decoded, turned or not.
    const Case cases[] = {
        {50, 40, false, false},        {300, 130, false, false},      {1500, 190, false, false},
        {1030, 64, false, false},      {64, 63, false, false},        {2100, 1300, true, false},
        {1200, 700, false, true},      {1700, 1001, false, false},    {900, 1650, false, false},
        {1700, 1001, false, false, 6}, {2100, 1300, false, false, 3}, {1650, 900, true, false, 8},
        {300, 130, false, false, 5}};
    std::vector<std::pair<fs::path, PhotoAnalysis>> measured;
    for (const Case& c : cases) {
        Picture p = textured(c.w, c.h);
        if (c.grey) p = to_grey8(p);
        const Buf jpg = testing::jpeg(p);
        const fs::path file = dir / (std::to_string(c.w) + "x" + std::to_string(c.h) + "-" +
                                     std::to_string(c.turn) + (c.raw ? ".cr3" : ".jpg"));
        if (c.raw) {
            testing::write_file(file, raw_file(jpg, c.turn != 1));
        } else if (c.turn != 1) {
            testing::ExifFields exif;
            exif.orientation = c.turn;
            testing::write_file(file, testing::with_app1(jpg, testing::exif_tiff(exif)));
        } else {
            testing::write_file(file, jpg);
        }
        PhotoAnalysis expected = plain_analysis(apply_orientation(*decode_jpeg(jpg), c.turn), c.raw, model);
        if (c.raw && c.turn != 1) {  // what the TIFF structure declares
            expected.dims = Dims(4016, 6016);
            expected.taken = kJuly4;
        }
        PhotoAnalysis got = measure_photo(file, model);
        EXPECT_EQ(got, expected) << file.filename();
        measured.emplace_back(file, std::move(expected));
    }
    // Memory lent on from photo to photo, as a scan does: smaller and larger photos after each
    // other, wide and tall, find what the one before left in it.
    MeasureScratch scratch;
    for (int round = 0; round < 2; ++round) {
        for (const auto& [file, expected] : measured)
            EXPECT_EQ(measure_photo(file, model, nullptr, &scratch), expected) << file.filename() << " lent";
        std::ranges::reverse(measured);
    }
}

TEST(MeasurePhoto, OnePassGivesWhatEachMeasureGivesAlone) {
    expect_one_pass_is_plain(testing::temp_folder("measure-one-pass"), FaceModel{});
}

// A model that was expected while the photo was read but could not be loaded after all.
class FailedFaceModel final : public FaceModelSource {
public:
    bool expected() const override { return true; }
    const FaceModel& wait() const override { return none_; }

private:
    FaceModel none_;
};

TEST(MeasurePhoto, AModelExpectedButNotLoadedChangesNothing) {
    const fs::path dir = testing::temp_folder("measure-expected-model");
    // Measured from its rows and as a whole picture.
    for (const auto& [w, h] : {std::pair{2100u, 1300u}, std::pair{300u, 130u}}) {
        const fs::path file = dir / (std::to_string(w) + ".jpg");
        testing::write_file(file, testing::jpeg(textured(w, h)));
        MeasureScratch scratch;
        EXPECT_EQ(measure_photo(file, FailedFaceModel{}, nullptr, &scratch), measure_photo(file)) << w;
    }
}

// The exposure of a photo with few mid tones reads the percentiles of its grey: measured from
// its rows, the pass counts the histogram as it goes, or makes it afterwards from the whole grey
// it keeps for a face model; both must give what the plain measure gives.
TEST(MeasurePhoto, ExposureOfDarkAndBrightPhotos) {
    const fs::path dir = testing::temp_folder("measure-exposure");
    const auto dark = [](auto x, auto y) {
        return static_cast<std::uint8_t>(test::noise(x / 2, y / 2) % 21);
    };
    const auto lit = [&](auto x, auto y) {  // a sixth of it in bright squares
        return x % 40 < 16 && y % 40 < 16 ? std::uint8_t{250} : dark(x, y);
    };
    const auto bright = [](auto x, auto y) {
        return static_cast<std::uint8_t>(240 + test::noise(x / 2, y / 2) % 16);
    };
    struct Case {
        const char* name;
        std::function<std::uint8_t(std::uint32_t, std::uint32_t)> level;
        bool underexposed, overexposed;
    };
    const Case cases[] = {
        {"dark", dark, true, false}, {"lit", lit, false, false}, {"bright", bright, false, true}};
    for (const auto& c : cases) {
        for (const auto& [w, h] : {std::pair{2100u, 1300u}, std::pair{300u, 130u}}) {
            const Picture p = test::rgb_picture(w, h, [&](auto x, auto y) -> test::Rgb {
                const std::uint8_t v = c.level(x, y);
                return {v, v, v};
            });
            const Buf jpg = testing::jpeg(p);
            const fs::path file = dir / (std::string(c.name) + std::to_string(w) + ".jpg");
            testing::write_file(file, jpg);
            const Measurements plain = measure_bad_shot(*decode_jpeg(jpg), FaceModel{});
            EXPECT_EQ(plain.underexposed.has_value(), c.underexposed) << c.name << " " << w;
            EXPECT_EQ(plain.overexposed.has_value(), c.overexposed) << c.name << " " << w;
            MeasureScratch scratch;
            for (const PhotoAnalysis& got :
                 {measure_photo(file), measure_photo(file, FailedFaceModel{}, nullptr, &scratch)}) {
                EXPECT_EQ(got.measurements.underexposed, plain.underexposed) << c.name << " " << w;
                EXPECT_EQ(got.measurements.overexposed, plain.overexposed) << c.name << " " << w;
            }
        }
    }
}

fs::path shared_file(const char* name) {
    const char* dir = std::getenv("PELVOR_SHARED_DIR");
    if (!dir) return {};
    return fs::path(dir) / "fixtures" / name;
}

TEST(MeasurePhoto, FacesFromTheRealModel) {
    const FaceModel model = FaceModel::load(platform::executable_dir());
    const fs::path one = shared_file("one-face.jpg"), none = shared_file("no-face.jpg");
    if (!model || !fs::exists(one) || !fs::exists(none))
        GTEST_SKIP() << "needs models/" << kFaceModelFile << " beside the test and the shared fixtures";
    const PhotoAnalysis with = measure_photo(one, model);
    EXPECT_EQ(with.measurements.faces, 1);
    EXPECT_FALSE(with.measurements.face_sharpness);  // the face is about 30 x 40: too small
    EXPECT_EQ(measure_photo(none, model).measurements.faces, 0);

    // Without the model the same photo differs only in the face measures.
    PhotoAnalysis without = measure_photo(one);
    EXPECT_FALSE(without.measurements.faces);
    without.measurements.faces = with.measurements.faces;
    without.measurements.face_sharpness = with.measurements.face_sharpness;
    without.measurements.faces_closed = with.measurements.faces_closed;
    without.measurements.closed_eyes = with.measurements.closed_eyes;
    EXPECT_EQ(without, with);

    // The detector's input comes from the same pass as the other reductions.
    const fs::path dir = testing::temp_folder("measure-one-pass-faces");
    expect_one_pass_is_plain(dir, model);

    // The detector's input made in memory that held something else: only the photo is seen. The
    // face is cut close, so that what lies uncovered beside it (above and below a wide photo,
    // left and right of a tall one) is within the detector's reach.
    const Picture whole = *decode_jpeg(testing::read_file(one));
    const auto cut = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        Picture p = whole;
        p.width = w;
        p.height = h;
        p.px8.resize(std::size_t{w} * h * 3);
        for (std::uint32_t r = 0; r < h; ++r)
            std::copy_n(whole.px8.data() + (std::size_t{y + r} * whole.width + x) * 3, std::size_t{w} * 3,
                        p.px8.data() + std::size_t{r} * w * 3);
        return p;
    };
    testing::write_file(dir / "wide.jpg", testing::jpeg(cut(0, 60, whole.width, 110)));
    testing::write_file(dir / "tall.jpg", testing::jpeg(cut(150, 0, 150, whole.height)));
    for (const char* name : {"wide.jpg", "tall.jpg"}) {
        MeasureScratch used, fresh;
        used.detector_input.assign(3 * 640 * 640, 255.0f);
        const PhotoAnalysis lent = measure_photo(dir / name, model, nullptr, &used);
        EXPECT_EQ(lent.measurements.faces, 1) << name;
        EXPECT_EQ(lent, measure_photo(dir / name, model, nullptr, &fresh)) << name;
        EXPECT_TRUE(used.detector_input == fresh.detector_input) << name;
    }
    testing::write_file(dir / "face.jpg", testing::read_file(one));
    EXPECT_EQ(measure_photo(dir / "face.jpg", model),
              plain_analysis(*decode_jpeg(testing::read_file(one)), false, model));
}

}  // namespace
}  // namespace pelvor::photo
