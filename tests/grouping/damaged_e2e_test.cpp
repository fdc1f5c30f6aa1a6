// Damaged and crafted files in a real scan, then grouping, through the program's router.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

#include "harness/harness_client.hpp"
#include "photo/fixtures.hpp"
#include "photo/resize.hpp"
#include "records.hpp"
#include "scan/scan_cache.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace pelvor;
using namespace pelvor::photo::testing;

// JPEG start and comment markers repeated for 1 MiB, each comment running into the next.
Buf repeated_markers() {
    static constexpr std::uint8_t kUnit[] = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x06, 0x00, 0x00};
    Buf b(1 << 20);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = kUnit[i % 8];
    return b;
}

}  // namespace

// A copy of a photo cut short (a broken download) and a crafted RAW-named file are scanned, but
// undecoded: nothing is measured from the decoder's grey fill. They are no photos of the review:
// in no group (the cut copy can never be suggested as the one to keep over the whole photo), among
// no photos and in no day; the page learns their paths with the reason.
TEST(DamagedEndToEnd, CutCopyIsListedUndecodedAndNeverKept) {
    const auto base = pelvor::test::temp_folder("damaged");
    const auto root = base / "Photos";
    fs::create_directories(root);
    const Buf whole = jpeg(rings(640, 480));
    write_file(root / "a.jpg", whole);
    write_file(root / "a-small.jpg", jpeg(photo::resize_triangle(rings(640, 480), 320, 240)));
    write_file(root / "a-cut.jpg", Buf(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 7 / 10)));
    write_file(root / "crafted.NEF", repeated_markers());

    pelvor::test::HarnessClient h;
    const auto scanned = h.call("scan_folder", {{"paths", {root.string()}}});
    ASSERT_TRUE(scanned.ok) << scanned.err.value_or("");
    ASSERT_EQ(*scanned.ok, Json(4));
    // As scanned: listed without a picture, the cut copy still sized from its header.
    const auto cache = scan::load_scan_cache(h.local_data() / "scans" / "cache.json");
    for (const char* name : {"a-cut.jpg", "crafted.NEF"}) {
        const auto& p = cache.files.at((root / name).string()).record.photo;
        EXPECT_FALSE(p.blur) << name;
        EXPECT_FALSE(p.thumb) << name;
        EXPECT_EQ(p.measurements, photo::Measurements{}) << name;
    }
    EXPECT_EQ(cache.files.at((root / "a-cut.jpg").string()).record.photo.width, 640u);

    for (const bool with_photos : {true, false}) {
        const auto answer = h.call("regroup", {{"threshold", 28}, {"withPhotos", with_photos}});
        ASSERT_TRUE(answer.ok) << answer.err.value_or("");
        const auto& r = *answer.ok;
        EXPECT_EQ(r["total_files"], 2);
        if (!with_photos) continue;
        std::map<std::string, std::size_t> at;
        for (std::size_t k = 0; k < r["photos"].size(); ++k)
            at[fs::path(r["photos"][k]["path"].get<std::string>()).filename().string()] = k;
        EXPECT_EQ(at, (std::map<std::string, std::size_t>{{"a.jpg", at["a.jpg"]},
                                                          {"a-small.jpg", at["a-small.jpg"]}}));
        ASSERT_EQ(r["groups"].size(), 1u) << r["groups"].dump();
        const auto& g = r["groups"][0];
        const std::set<std::size_t> members(g["indices"].begin(), g["indices"].end());
        EXPECT_EQ(members, (std::set<std::size_t>{at["a.jpg"], at["a-small.jpg"]}));
        EXPECT_EQ(g["indices"][g["suggested"].get<std::size_t>()], at["a.jpg"]);
    }

    // Both are named to the page, and neither counts among the photos of its day.
    std::map<std::string, std::string> named;
    for (const auto& [name, payload] : h.all_events())
        if (name == "scan-unanalysed")
            for (const auto& entry : payload)
                named[fs::path(entry["path"].get<std::string>()).filename().string()] = entry["reason"];
    EXPECT_EQ(named,
              (std::map<std::string, std::string>{{"a-cut.jpg", "damaged"}, {"crafted.NEF", "damaged"}}));
    const auto days = h.call("days", Json::object());
    ASSERT_TRUE(days.ok) << days.err.value_or("");
    std::uint64_t counted = 0;
    for (const auto& day : *days.ok) counted += day["count"].get<std::uint64_t>();
    EXPECT_EQ(counted, 2u) << days.ok->dump();
    EXPECT_EQ(h.finish(), 0);
    fs::remove_all(base);
}

// Two identical damaged copies are no duplicates of each other: no group frees their bytes.
TEST(DamagedEndToEnd, DamagedCopiesFormNoGroup) {
    const auto base = pelvor::test::temp_folder("damaged-copies");
    const auto root = base / "Photos";
    fs::create_directories(root);
    const Buf whole = jpeg(rings(640, 480));
    const Buf cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2));
    write_file(root / "cut.jpg", cut);
    write_file(root / "cut copy.jpg", cut);
    write_file(root / "empty.jpg", {});
    write_file(root / "empty copy.jpg", {});
    write_file(root / "a.jpg", whole);

    pelvor::test::HarnessClient h;
    ASSERT_TRUE(h.call("scan_folder", {{"paths", {root.string()}}}).ok);
    const auto answer = h.call("regroup", {{"threshold", 28}, {"withPhotos", true}});
    ASSERT_TRUE(answer.ok) << answer.err.value_or("");
    EXPECT_EQ((*answer.ok)["groups"], Json::array());
    EXPECT_EQ((*answer.ok)["reclaimable_bytes"], 0);
    EXPECT_EQ((*answer.ok)["total_files"], 1);
    EXPECT_EQ(h.finish(), 0);
    fs::remove_all(base);
}
