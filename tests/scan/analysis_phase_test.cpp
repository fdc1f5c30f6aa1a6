// The analysis phase through whole scans of real photos: what is measured, what is reused, what
// a reused record gets back from its thumbnail, and which renditions are written.
#include <gtest/gtest.h>

#include <set>

#include "photo/formats/reader.hpp"
#include "photo/measure/colour.hpp"
#include "photo/measure/photo_hash.hpp"
#include "photo_fixture.hpp"
#include "scan/scan_cache.hpp"
#include "scan/scan_job.hpp"
#include "scan/thumbnail_memo.hpp"
#include "scan_env.hpp"
#include "support/temp_dir.hpp"

using namespace pelvor;
namespace fs = std::filesystem;

namespace {

struct Scanner {
    test::TempDir dir;
    test::ScanEnv s;
    fs::path photos = dir.path() / "photos";
    Scanner() {
        s.folders.local_data = dir.path() / "local";
        s.folders.resources = dir.path() / "no-models";
    }
    fs::path cache_file() const { return *s.folders.local_data / "scans" / "cache.json"; }
    const photo::Record& record(const std::string& name) {
        for (const auto& r : s.state.records)
            if (fs::path(r.photo.path).filename() == name) return r;
        throw std::runtime_error("no record for " + name);
    }
    struct Counts {
        std::uint64_t measured, reused, refilled, renditions_written;
    };
    Counts scan() {
        scan::AnalysisProbe probe;
        const auto n = scan::scan_job(s.env, {photos.string()}, &probe);
        EXPECT_TRUE(n) << n.error();
        return {probe.measured, probe.reused, probe.refilled, probe.renditions_written};
    }
    // Rewrites the cache with `edit` applied to every record.
    void edit_cache(const std::function<void(photo::Record&)>& edit) {
        auto cache = scan::load_scan_cache(cache_file());
        scan::ScanCache changed{cache.version, {}};
        for (const auto& [key, entry] : cache.files) {
            scan::CachedFile e = entry;
            edit(e.record);
            changed.files.insert_or_assign(key, std::move(e));
        }
        scan::store_scan_cache(cache_file(), changed);
    }
};

}  // namespace

TEST(Analysis, JpegsGetAThumbnailAndAreReusedUntilTheyChange) {
    Scanner t;
    test::write_jpeg(t.photos / "a.jpg", 640, 480, 1);
    test::write_jpeg(t.photos / "b.jpg", 100, 80, 2);
    test::write_text(t.photos / "broken.jpg", "not a jpeg at all");

    const auto first = t.scan();
    EXPECT_EQ(first.measured, 3u);
    EXPECT_EQ(first.renditions_written, 2u);  // one thumbnail per decodable photo
    const auto& a = t.record("a.jpg");
    EXPECT_EQ(a.photo.preview, a.photo.path);  // a JPEG is shown from its own file
    ASSERT_TRUE(a.photo.thumb);
    EXPECT_EQ(fs::path(*a.photo.thumb).parent_path(), *t.s.folders.local_data / "previews");
    EXPECT_TRUE(a.phash);
    EXPECT_TRUE(a.turned);
    const auto& broken = t.record("broken.jpg");
    EXPECT_EQ(broken.photo.preview, broken.photo.path);
    EXPECT_FALSE(broken.photo.thumb);
    EXPECT_FALSE(broken.phash);
    EXPECT_EQ(broken.photo.measurements, photo::Measurements{});

    const auto records_before = t.s.state.records;
    const auto second = t.scan();
    EXPECT_EQ(second.measured, 0u);
    EXPECT_EQ(second.reused, 3u);
    EXPECT_EQ(second.renditions_written + second.refilled, 0u);
    EXPECT_EQ(t.s.state.records, records_before);

    // A deleted thumbnail makes its photo measured again, and the thumbnail is written again.
    fs::remove(*t.record("b.jpg").photo.thumb);
    const auto third = t.scan();
    EXPECT_EQ(third.measured, 1u);
    EXPECT_EQ(third.renditions_written, 1u);
    EXPECT_TRUE(fs::exists(*t.record("b.jpg").photo.thumb));
}

// Each completed scan names the photos of a kind it reads that gave no picture, reused or not;
// an AVIF file is never decoded and is not among them.
TEST(Analysis, AScanNamesThePhotosItCouldNotAnalyse) {
    Scanner t;
    test::write_jpeg(t.photos / "good.jpg", 64, 48, 1);
    test::write_text(t.photos / "broken.jpg", "not a jpeg at all");
    test::write_text(t.photos / "empty.png", "");
    test::write_text(t.photos / "y.avif", std::string("\0\0\0\x18"
                                                      "ftypavif",
                                                      12));
    for (int round = 0; round < 2; ++round) {
        t.scan();
        const auto events = t.s.events.events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().first, "scan-unanalysed");
        std::set<std::string> named;
        for (const auto& entry : events.back().second) {
            EXPECT_EQ(entry["reason"], "damaged");
            named.insert(entry["path"].get<std::string>());
        }
        EXPECT_EQ(named, (std::set<std::string>{(t.photos / "broken.jpg").string(),
                                                (t.photos / "empty.png").string()}))
            << round;
        EXPECT_EQ(std::ranges::count_if(events, [](const auto& e) { return e.first == "scan-unanalysed"; }),
                  round + 1);
    }
}

TEST(Analysis, AReusedRecordGetsMissingColourAndTurnsFromItsThumbnail) {
    Scanner t;
    test::write_jpeg(t.photos / "a.jpg", 640, 480, 1);
    test::write_jpeg(t.photos / "b.jpg", 480, 640, 3);
    t.scan();
    const auto thumb_a = *t.record("a.jpg").photo.thumb;
    const auto rgb = photo::to_rgb8(*photo::read_upright_other(thumb_a));

    // a.jpg lost its colour and turns; b.jpg lost its photo hash and turns.
    t.edit_cache([](photo::Record& r) {
        r.turned.reset();
        if (r.photo.name == "a.jpg")
            r.photo.colour.reset();
        else
            r.phash.reset();
    });
    const auto probe = t.scan();
    EXPECT_EQ(probe.measured, 0u);  // the photos themselves are not read
    EXPECT_EQ(probe.refilled, 1u);  // b.jpg has its colour and no photo hash: nothing to refill
    EXPECT_EQ(t.record("a.jpg").photo.colour, photo::dominant_colour(rgb));
    EXPECT_EQ(t.record("a.jpg").turned, photo::rotated_hashes(rgb));
    EXPECT_FALSE(t.record("b.jpg").turned);
}

TEST(Analysis, AThumbnailWithoutColourIsReadOnlyByTheScanThatWritesIt) {
    Scanner t;
    test::write_jpeg(t.photos / "grey.jpg", 320, 240, 1, true);
    test::write_jpeg(t.photos / "a.jpg", 320, 240, 1);
    scan::AnalysisProbe first;
    ASSERT_TRUE(scan::scan_job(t.s.env, {t.photos.string()}, &first));
    ASSERT_FALSE(t.record("grey.jpg").photo.colour);
    ASSERT_TRUE(t.record("a.jpg").photo.colour);
    const auto thumb = *t.record("grey.jpg").photo.thumb;
    // A record without a colour would be completed from its thumbnail by every later scan. The
    // scan that writes the thumbnail finds what it gives from its bytes, once, for the grey
    // photo only, and keeps exactly what decoding the written file gives.
    EXPECT_EQ(first.thumbnails_read, 1u);
    const auto kept = scan::ThumbnailMemo(*t.s.folders.local_data / "scans" / scan::kThumbnailMemoName)
                          .find(thumb, *scan::FolderStat(fs::path(thumb).parent_path()).read(thumb));
    ASSERT_TRUE(kept);
    const auto rgb = photo::to_rgb8(*photo::read_upright_other(thumb));
    EXPECT_EQ(kept->colour, photo::dominant_colour(rgb));
    EXPECT_EQ(kept->turned, photo::rotated_hashes(rgb));

    // Later scans, of this process or of a new one, decode nothing.
    const auto records = t.s.state.records;
    const auto later = t.scan();
    EXPECT_EQ(later.refilled + later.measured, 0u);
    EXPECT_EQ(t.s.state.records, records);
    test::ScanEnv restarted;
    restarted.folders = t.s.folders;
    scan::AnalysisProbe probe;
    ASSERT_TRUE(scan::scan_job(restarted.env, {t.photos.string()}, &probe));
    EXPECT_EQ(probe.refilled + probe.measured, 0u);
    EXPECT_EQ(restarted.state.records, records);

    // Without the findings file the thumbnail is decoded again, to the same end.
    fs::remove(*t.s.folders.local_data / "scans" / scan::kThumbnailMemoName);
    EXPECT_EQ(t.scan().refilled, 1u);
    EXPECT_EQ(t.s.state.records, records);
}

TEST(Analysis, ANewRecordThatItsThumbnailCompletesIsCachedAsTheNextScanCompletesIt) {
    Scanner t;
    // Grey even columns and red odd ones: the measure's evenly spaced samples meet only grey,
    // while the thumbnail blends the columns into pink.
    photo::Picture stripes;
    stripes.width = 600;
    stripes.height = 480;
    stripes.layout = photo::PixelLayout::RGB;
    for (std::uint32_t y = 0; y < stripes.height; ++y)
        for (std::uint32_t x = 0; x < stripes.width; ++x)
            stripes.px8.insert(stripes.px8.end(), x % 2 ? std::initializer_list<std::uint8_t>{200, 30, 30}
                                                        : std::initializer_list<std::uint8_t>{128, 128, 128});
    const auto jpeg = photo::encode_jpeg(stripes, 100);
    ASSERT_TRUE(jpeg);
    fs::create_directories(t.photos);
    test::write_text(t.photos / "stripes.jpg", std::string(jpeg->begin(), jpeg->end()));

    scan::AnalysisProbe first;
    ASSERT_TRUE(scan::scan_job(t.s.env, {t.photos.string()}, &first));
    ASSERT_FALSE(t.record("stripes.jpg").photo.colour);
    const auto thumb = *t.record("stripes.jpg").photo.thumb;
    const auto from_thumb = photo::dominant_colour(photo::to_rgb8(*photo::read_upright_other(thumb)));
    ASSERT_TRUE(from_thumb);
    EXPECT_EQ(first.thumbnails_read, 1u);

    // A new process finds the record whole in the cache: nothing is decoded.
    test::ScanEnv restarted;
    restarted.folders = t.s.folders;
    scan::AnalysisProbe probe;
    ASSERT_TRUE(scan::scan_job(restarted.env, {t.photos.string()}, &probe));
    EXPECT_EQ(probe.refilled + probe.measured, 0u);
    ASSERT_EQ(restarted.state.records.size(), 1u);
    EXPECT_EQ(restarted.state.records[0].photo.colour, from_thumb);
    const auto records = restarted.state.records;

    // The same records as a cache holding the first scan's own record gives, completed from
    // the thumbnail file.
    t.edit_cache([](photo::Record& r) { r.photo.colour.reset(); });
    fs::remove(*t.s.folders.local_data / "scans" / scan::kThumbnailMemoName);
    EXPECT_EQ(t.scan().refilled, 1u);
    EXPECT_EQ(t.s.state.records, records);
}
