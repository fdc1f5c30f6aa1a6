// The analysis phase through whole scans of real photos: what is measured, what is reused, what
// a reused record gets back from its thumbnail, and which renditions are written.
#include <gtest/gtest.h>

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

TEST(Analysis, AThumbnailWithoutColourIsDecodedOnceAcrossStarts) {
    Scanner t;
    test::write_jpeg(t.photos / "grey.jpg", 320, 240, 1, true);
    t.scan();
    ASSERT_FALSE(t.record("grey.jpg").photo.colour);
    ASSERT_TRUE(t.record("grey.jpg").photo.thumb);
    // A record without a colour is completed from its thumbnail, which finds none again; later
    // scans, of this process or of a new one, know that answer for this thumbnail file and
    // decode nothing.
    EXPECT_EQ(t.scan().refilled, 1u);
    const auto records = t.s.state.records;
    const auto later = t.scan();
    EXPECT_EQ(later.refilled + later.measured, 0u);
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
