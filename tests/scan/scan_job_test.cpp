#include "scan/scan_job.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "scan/scan_cache.hpp"
#include "scan/thumbnail_memo.hpp"
#include "scan_env.hpp"
#include "support/bytes_read.hpp"
#include "support/temp_dir.hpp"
#include "util/command.hpp"

using namespace pelvor;
namespace fs = std::filesystem;

namespace {

// An emitter that lets a test act at a chosen event, on the thread that sends it.
class HookedEmitter final : public Emitter {
public:
    std::function<void(std::string_view, const json&)> on_event;
    test::RecordingEmitter record;
    void emit(std::string_view name, const json& payload) override {
        record.emit(name, payload);
        if (on_event) on_event(name, payload);
    }
};

struct ScanFixture {
    test::TempDir dir;
    ScanState state;
    Cancel cancel{false};
    HookedEmitter events;
    platform::Folders folders;
    Env env{state, cancel, events, folders};
    fs::path photos = dir.path() / "photos";

    ScanFixture() {
        folders.local_data = dir.path() / "local";
        folders.resources = dir.path() / "resources";
    }
    fs::path cache_file() const { return *folders.local_data / "scans" / "cache.json"; }
    // Files whose bytes differ; `shared` of them have the same size.
    void make_photos(int count, const fs::path& where) {
        for (int i = 0; i < count; ++i)
            test::write_text(where / ("p" + std::to_string(i) + ".jpg"), std::string(100 + i, 'a' + i));
    }
    std::expected<std::uint64_t, std::string> scan(std::vector<std::string> roots,
                                                   scan::AnalysisProbe* probe = nullptr) {
        return scan::scan_job(env, roots, probe);
    }
    // The previous state, to check that a failed scan changed nothing.
    void seed_state() {
        std::lock_guard lock(state.mutex);
        state.records.resize(1);
        state.records[0].photo.path = "/old.jpg";
        state.roots = {"/old"};
        state.trash_batches["1"] = {};
    }
    void expect_state_kept() {
        std::lock_guard lock(state.mutex);
        ASSERT_EQ(state.records.size(), 1u);
        EXPECT_EQ(state.records[0].photo.path, "/old.jpg");
        EXPECT_EQ(state.roots, std::vector<std::string>{"/old"});
        EXPECT_EQ(state.trash_batches.size(), 1u);
    }
};

std::string progress(unsigned long long d, unsigned long long t, int ph) {
    return test::progress_text(d, t, ph);
}

}  // namespace

TEST(ScanJob, RootChecksChangeNothing) {
    ScanFixture f;
    f.make_photos(2, f.photos);
    test::write_text(f.dir.path() / "file.jpg", "x");
    fs::create_directories(f.dir.path() / "Family.photoslibrary" / "Masters");
    fs::create_directories(f.dir.path() / "Tool.APP");
    fs::create_symlink(f.dir.path() / "nowhere", f.dir.path() / "broken");
    f.seed_state();
    f.state.skipped_files = {"/cloud.jpg"};
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "not a directory"},
        {{f.photos.string(), (f.dir.path() / "file.jpg").string()}, "not a directory"},
        {{(f.dir.path() / "missing").string()}, "not a directory"},
        {{(f.dir.path() / "broken").string()}, "not a directory"},
        {{(f.dir.path() / "Family.photoslibrary" / "Masters").string()}, "library"},
        {{(f.dir.path() / "Tool.APP").string(), f.photos.string()}, "library"},
        {{(f.dir.path() / "file.jpg").string(), (f.dir.path() / "Tool.APP").string()}, "not a directory"},
    };
    for (const auto& [roots, error] : cases) EXPECT_EQ(f.scan(roots).error(), error) << roots.size();
    EXPECT_TRUE(f.events.record.events().empty());
    f.expect_state_kept();
    EXPECT_EQ(f.state.skipped_files, std::vector<fs::path>{"/cloud.jpg"});
    EXPECT_FALSE(fs::exists(f.cache_file()));
}

TEST(ScanJob, ScansStoresAndCachesEveryPhotoOnce) {
    ScanFixture f;
    f.make_photos(3, f.photos);
    test::write_text(f.photos / "twin.jpg", std::string(100, 'a'));  // same bytes as p0
    test::write_text(f.photos / "notes.txt", "x");
    f.seed_state();
    const auto root = f.photos.string();
    ASSERT_EQ(f.scan({root, root}), 4u);

    // One skipped count, then phase 1 over the two files of equal size, then phase 2, then the
    // photos that could not be analysed: all four, which hold no picture.
    const auto events = f.events.record.events();
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(events[0].first, "scan-skipped");
    EXPECT_EQ(events[0].second, json(0));
    EXPECT_EQ(events.back().first, "scan-unanalysed");
    EXPECT_EQ(events.back().second.size(), 4u);
    std::vector<std::string> progress_seen;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].first, "scan-progress");
        progress_seen.push_back(events[i].second.dump());
    }
    EXPECT_EQ(progress_seen.front(), progress(0, 2, 1));
    const auto start2 = std::find(progress_seen.begin(), progress_seen.end(), progress(0, 4, 2));
    ASSERT_NE(start2, progress_seen.end());
    EXPECT_NE(std::find(progress_seen.begin(), start2, progress(2, 2, 1)), start2);
    EXPECT_EQ(std::count(start2, progress_seen.end(), progress(4, 4, 2)), 1);

    std::lock_guard lock(f.state.mutex);
    ASSERT_EQ(f.state.records.size(), 4u);
    EXPECT_EQ(f.state.roots, (std::vector<std::string>{root, root}));
    EXPECT_TRUE(f.state.trash_batches.empty());
    std::map<std::string, std::optional<std::string>> sha;
    for (const auto& r : f.state.records) sha[fs::path(r.photo.path).filename().string()] = r.sha;
    ASSERT_TRUE(sha["p0.jpg"]);
    EXPECT_EQ(sha["p0.jpg"], sha["twin.jpg"]);
    EXPECT_FALSE(sha["p1.jpg"]);  // a size of its own: never read for hashing

    const auto cache = scan::load_scan_cache(f.cache_file());
    EXPECT_EQ(cache.version, 8u);
    ASSERT_EQ(cache.files.size(), 4u);
    const auto& entry = cache.files.at((f.photos / "p1.jpg").string());
    struct stat st {};
    ASSERT_EQ(::stat((f.photos / "p1.jpg").c_str(), &st), 0);
    EXPECT_EQ(entry.mtime, st.st_mtim.tv_sec);
    EXPECT_EQ(entry.size, 101u);
    EXPECT_EQ(entry.record.photo.path, (f.photos / "p1.jpg").string());
}

TEST(ScanJob, CloudOnlyFilesAreSetAside) {
    ScanFixture f;
    test::FakeCloud cloud;
    f.make_photos(5, f.photos);
    cloud.put_online(f.photos / "p1.jpg");
    cloud.put_online(f.photos / "p3.jpg");
    ASSERT_EQ(f.scan({f.photos.string()}), 3u);
    EXPECT_EQ(f.events.record.events()[0].second, json(2));
    std::lock_guard lock(f.state.mutex);
    EXPECT_EQ(f.state.records.size(), 3u);
    auto skipped = f.state.skipped_files;
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<fs::path>{f.photos / "p1.jpg", f.photos / "p3.jpg"}));
}

TEST(ScanJob, ARescanReusesUnchangedFilesAndMeasuresChangedOnes) {
    ScanFixture f;
    f.make_photos(4, f.photos);
    scan::AnalysisProbe first;
    ASSERT_EQ(f.scan({f.photos.string()}, &first), 4u);
    EXPECT_EQ(first.measured, 4u);

    scan::AnalysisProbe second;
    ASSERT_EQ(f.scan({f.photos.string()}, &second), 4u);
    EXPECT_EQ(second.measured, 0u);
    EXPECT_EQ(second.reused, 4u);

    // Another time with the same size, and other content of another size.
    const auto before = scan::load_scan_cache(f.cache_file());
    const auto p1 = f.photos / "p1.jpg";
    fs::last_write_time(p1, fs::last_write_time(p1) - std::chrono::hours(1));
    test::write_text(f.photos / "p2.jpg", "changed");
    scan::AnalysisProbe third;
    ASSERT_EQ(f.scan({f.photos.string()}, &third), 4u);
    EXPECT_EQ(third.measured, 2u);
    EXPECT_EQ(third.reused, 2u);
    // The rewritten cache holds the reused files' entries whole, and every record as scanned.
    const auto after = scan::load_scan_cache(f.cache_file());
    ASSERT_EQ(after.files.size(), 4u);
    for (const char* kept : {"p0.jpg", "p3.jpg"})
        EXPECT_EQ(after.files.at((f.photos / kept).string()), before.files.at((f.photos / kept).string()))
            << kept;
    for (const auto& r : f.state.records) EXPECT_EQ(after.files.at(r.photo.path).record, r) << r.photo.path;

    // A second scan of another folder keeps the first folder's entries.
    const auto more = f.dir.path() / "more";
    test::write_text(more / "m.png", "m");
    ASSERT_EQ(f.scan({more.string()}), 1u);
    EXPECT_EQ(scan::load_scan_cache(f.cache_file()).files.size(), 5u);

    // An empty folder: the cache is stored again from what it holds.
    fs::create_directories(f.dir.path() / "empty");
    f.events.record.clear();
    ASSERT_EQ(f.scan({(f.dir.path() / "empty").string()}), 0u);
    EXPECT_EQ(f.events.record.payloads("scan-progress"), (std::vector{progress(0, 0, 1), progress(0, 0, 2)}));
    EXPECT_EQ(scan::load_scan_cache(f.cache_file()).files.size(), 5u);
    EXPECT_TRUE(f.state.records.empty());
}

TEST(ScanJob, AFileChangedOrGoneAfterItsAnalysisGetsNoCacheEntry) {
    ScanFixture f;
    f.make_photos(3, f.photos);
    f.events.on_event = [&](std::string_view name, const json& p) {
        if (name == "scan-progress" && p["phase"] == 2 && p["done"] == 3) {
            test::write_text(f.photos / "p0.jpg", "rewritten after its analysis");
            fs::remove(f.photos / "p1.jpg");
        }
    };
    ASSERT_EQ(f.scan({f.photos.string()}), 3u);
    EXPECT_EQ(f.state.records.size(), 3u);
    const auto cache = scan::load_scan_cache(f.cache_file());
    ASSERT_EQ(cache.files.size(), 1u);
    EXPECT_TRUE(cache.files.contains((f.photos / "p2.jpg").string()));
}

// A photo the walk found and something outside removed before it was read (a move to the trash by
// another window, a file manager) is told as gone, not as damaged, and keeps its record marked
// missing; a file that gives no picture is still damaged.
TEST(ScanJob, AFileRemovedBeforeItsAnalysisIsGoneNotDamaged) {
    ScanFixture f;
    f.make_photos(2, f.photos);
    const auto removed = f.photos / "p0.jpg";
    scan::AnalysisProbe probe;
    probe.on_measure = [&](const fs::path& p) {
        if (p == removed) fs::remove(p);
    };
    ASSERT_EQ(f.scan({f.photos.string()}, &probe), 2u);
    const auto told = f.events.record.payloads("scan-unanalysed");
    ASSERT_EQ(told.size(), 1u);
    std::map<std::string, std::string> reasons;
    for (const auto& entry : json::parse(told[0])) reasons[entry["path"]] = entry["reason"];
    EXPECT_EQ(reasons, (std::map<std::string, std::string>{{removed.string(), "gone"},
                                                           {(f.photos / "p1.jpg").string(), "damaged"}}));
    std::lock_guard lock(f.state.mutex);
    ASSERT_EQ(f.state.records.size(), 2u);
    for (const auto& r : f.state.records)
        EXPECT_EQ(r.photo.missing, r.photo.path == removed.string()) << r.photo.path;
}

TEST(ScanJob, AStopAtEachPointLeavesRecordsRootsAndCache) {
    // Each case sets the stop at one event; the scan must fail and change nothing but the
    // cloud-only list.
    const std::pair<const char*, std::function<bool(std::string_view, const json&)>> stops[] = {
        {"after the walk", [](std::string_view n, const json&) { return n == "scan-skipped"; }},
        {"hashing starts", [](std::string_view, const json& p) { return p.is_object() && p["phase"] == 1; }},
        {"analysis starts", [](std::string_view, const json& p) { return p.is_object() && p["phase"] == 2; }},
    };
    for (const auto& [label, when] : stops) {
        ScanFixture f;
        f.make_photos(30, f.photos);
        test::write_text(f.photos / "twin.jpg", std::string(100, 'a'));
        ASSERT_EQ(f.scan({f.photos.string()}), 31u);
        const auto cache_before = test::read_text(f.cache_file());
        f.seed_state();
        f.events.record.clear();
        scan::AnalysisProbe counts;
        f.events.on_event = [&, when = when](std::string_view n, const json& p) {
            if (when(n, p)) f.cancel = true;
        };
        fs::remove(f.photos / "p5.jpg");  // so the scan would change the cache
        EXPECT_EQ(f.scan({f.photos.string()}, &counts).error(), "cancelled") << label;
        f.expect_state_kept();
        EXPECT_TRUE(f.state.skipped_files.empty());
        EXPECT_EQ(test::read_text(f.cache_file()), cache_before) << label;
        EXPECT_EQ(counts.measured + counts.reused, 0u) << label;
        for (const auto& p : f.events.record.payloads("scan-progress"))
            EXPECT_NE(p, progress(30, 30, 2)) << label;
    }
}

TEST(ScanJob, AStopDuringAnalysisOrAWithdrawnStopFailsTheScan) {
    for (const bool withdrawn : {false, true}) {
        ScanFixture f;
        f.make_photos(40, f.photos);
        f.seed_state();
        std::atomic<bool> once{false};
        scan::AnalysisProbe probe;
        std::thread withdrawer;
        std::atomic<bool> finished{false};
        probe.on_measure = [&](const fs::path&) {
            if (once.exchange(true)) return;
            f.cancel = true;
            if (withdrawn) {
                // Another command clears the stop while this scan is still running, once the scan
                // has passed over a file for it.
                withdrawer = std::thread([&] {
                    while (probe.left_out == 0 && !finished) std::this_thread::yield();
                    f.cancel = false;
                });
            }
        };
        EXPECT_EQ(f.scan({f.photos.string()}, &probe).error(), "cancelled") << withdrawn;
        finished = true;
        if (withdrawer.joinable()) withdrawer.join();
        EXPECT_GT(probe.left_out, 0u);
        EXPECT_LT(probe.measured, 40u);
        f.expect_state_kept();
        EXPECT_FALSE(fs::exists(f.cache_file()));
        for (const auto& p : f.events.record.payloads("scan-progress")) EXPECT_NE(p, progress(40, 40, 2));
    }
}

TEST(ScanJob, WithoutAScansFolderEveryScanMeasuresAnew) {
    ScanFixture f;
    f.make_photos(3, f.photos);
    test::write_text(*f.folders.local_data, "a file where the folder should be");
    for (int round = 0; round < 2; ++round) {
        scan::AnalysisProbe probe;
        ASSERT_EQ(f.scan({f.photos.string()}, &probe), 3u);
        EXPECT_EQ(probe.measured, 3u);
    }
    EXPECT_EQ(f.state.records.size(), 3u);
    for (const auto& r : f.state.records) {
        EXPECT_EQ(r.photo.preview, r.photo.path);  // no previews folder either
        EXPECT_FALSE(r.photo.thumb);
    }
}

// The scan cache and the thumbnail findings grown past anything a library gives (a write gone
// wrong, something appended) are neither read nor kept: the next scan writes both again.
TEST(ScanJob, StateFilesGrownPastTheirBoundAreWrittenAgainUnread) {
    ScanFixture f;
    f.make_photos(2, f.photos);
    const auto scans = f.cache_file().parent_path();
    fs::create_directories(scans);
    const auto memo = scans / scan::kThumbnailMemoName;
    {
        scan::ThumbnailMemo findings(memo);
        findings.keep((f.dir.path() / "thumb.jpg").string(), scan::ThumbnailFindings{});
        findings.store();
    }
    const std::uint64_t gigabyte = std::uint64_t{1} << 30;
    fs::resize_file(memo, fs::file_size(memo) + gigabyte);
    test::write_sparse_file(f.cache_file(), R"({"version":8,"files":{)", scan::kScanCacheMaxBytes + 1);

    const auto read_before = test::bytes_read_by_process();
    ASSERT_EQ(f.scan({f.photos.string()}), 2u);
    EXPECT_LT(test::bytes_read_by_process() - read_before, std::uint64_t{16} << 20);
    EXPECT_LT(fs::file_size(f.cache_file()), std::uint64_t{1} << 20);
    EXPECT_EQ(scan::load_scan_cache(f.cache_file()).files.size(), 2u);
    EXPECT_LT(fs::file_size(memo), std::uint64_t{1} << 10);
}
