// The grouping and day commands through the program's router, after a real scan of a generated
// folder tree, as the page drives them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "harness/harness_client.hpp"
#include "photo/fixtures.hpp"
#include "photo/resize.hpp"
#include "records.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace pelvor;
using namespace pelvor::photo::testing;

photo::Picture checks(std::uint32_t w, std::uint32_t h) {
    Buf px;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t c = ((x / 16) + (y / 16)) % 2 ? 255 : 0;
            px.insert(px.end(), {c, std::uint8_t(c / 2), std::uint8_t(255 - c)});
        }
    return picture8(w, h, photo::PixelLayout::RGB, px);
}

// A camera RAW file: a TIFF structure with the given JPEG embedded as its preview.
Buf raw_with(const Buf& embedded) {
    Tiff t(true);
    t.first_ifd(8);
    t.ifd(8, {{256, kLong, 1, 640}, {257, kLong, 1, 480}});
    t.grow(512);
    t.put(512, embedded);
    t.grow(t.b.size() + 4096);
    return t.b;
}

void dated(const fs::path& file, const Buf& bytes, std::int64_t t) {
    fs::create_directories(file.parent_path());
    write_file(file, bytes);
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

constexpr std::int64_t kMay1 = 1'714'554'000;  // 2024-05-01 09:00 UTC
constexpr std::int64_t kMay2 = kMay1 + 86'400;

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
}

}  // namespace

TEST(RegroupEndToEnd, ScanThenRegroupDaysAndDayViews) {
    const auto base = pelvor::test::temp_folder("e2e");
    const auto root = base / "Photos";
    const auto scene = jpeg(rings(640, 480));
    dated(root / "a.jpg", scene, kMay1);
    dated(root / "trip" / "a-copy.jpg", scene, kMay1 + 10);  // byte for byte
    dated(root / "trip" / "a-small.jpg", jpeg(photo::resize_triangle(rings(640, 480), 320, 240)), kMay1 + 20);
    dated(root / "b.jpg", jpeg(checks(640, 480)), kMay2);
    const auto shot = jpeg(checks(200, 150), 80);
    dated(root / "raw" / "IMG_1.NEF", raw_with(shot), kMay2 + 10);
    dated(root / "raw" / "img_1.jpg", shot, kMay2 + 20);

    pelvor::test::HarnessClient h({.env = {{"TZ", "UTC0"}}});
    const auto scanned = h.call("scan_folder", {{"paths", {root.string()}}});
    ASSERT_TRUE(scanned.ok) << scanned.err.value_or("");
    ASSERT_EQ(*scanned.ok, Json(6));

    const auto answer = h.call("regroup", {{"threshold", 28}, {"days", nullptr}, {"withPhotos", true}});
    ASSERT_TRUE(answer.ok) << answer.err.value_or("");
    const auto& r = *answer.ok;
    EXPECT_EQ(keys_of(r),
              (std::vector<std::string>{"photos", "groups", "reclaimable_bytes", "total_files", "review"}));
    EXPECT_EQ(r["total_files"], 6);
    ASSERT_EQ(r["photos"].size(), 6u);
    std::map<std::string, std::size_t> at;
    for (std::size_t k = 0; k < 6; ++k) {
        const auto& p = r["photos"][k];
        EXPECT_EQ(keys_of(p).front(), "path");
        EXPECT_EQ(keys_of(p).size(), 20u);
        EXPECT_TRUE(p["bad_shot"].is_object());
        at[fs::path(p["path"].get<std::string>()).filename().string()] = k;
    }
    // The three pictures of one scene make one group (two of them byte-identical); the RAW file
    // and its JPEG make a pair; the unrelated picture stays alone.
    ASSERT_EQ(r["groups"].size(), 2u) << r["groups"].dump();
    std::uint64_t reclaimable = 0;
    for (const auto& g : r["groups"]) {
        EXPECT_EQ(keys_of(g),
                  (std::vector<std::string>{"indices", "suggested", "kind", "similarity", "reason"}));
        std::set<std::size_t> members(g["indices"].begin(), g["indices"].end());
        const auto suggested = g["indices"][g["suggested"].get<std::size_t>()].get<std::size_t>();
        if (g["kind"] == "pair") {
            EXPECT_EQ(members, (std::set<std::size_t>{at["IMG_1.NEF"], at["img_1.jpg"]}));
            EXPECT_EQ(suggested, at["IMG_1.NEF"]);
            EXPECT_EQ(g["reason"], "raw");
        } else {
            EXPECT_EQ(g["kind"], "similar");
            EXPECT_EQ(members, (std::set<std::size_t>{at["a.jpg"], at["a-copy.jpg"], at["a-small.jpg"]}));
            // The two full-size files are byte copies, dated by their files: the older one stands
            // for them (the copy is no later shot) and is kept over the smaller picture for its
            // pixels; of the three it is the oldest file, which says more.
            EXPECT_EQ(suggested, at["a.jpg"]);
            EXPECT_EQ(g["reason"], "oldest");
            EXPECT_LE(g["similarity"].get<int>(), 100);
        }
        for (const auto i : members)
            if (i != suggested) reclaimable += r["photos"][i]["size"].get<std::uint64_t>();
    }
    EXPECT_EQ(r["reclaimable_bytes"], reclaimable);

    // Without photos, and narrowed to one day: positions are in the narrowed list.
    const auto bare = h.call("regroup", {{"threshold", 28}, {"withPhotos", false}});
    ASSERT_TRUE(bare.ok);
    EXPECT_EQ((*bare.ok)["photos"], Json::array());
    EXPECT_EQ((*bare.ok)["groups"], r["groups"]);
    const auto all_days =
        h.call("regroup", {{"threshold", 28}, {"days", Json::array()}, {"withPhotos", true}});
    EXPECT_EQ(all_days.ok, answer.ok);  // an empty day list means every day
    const auto may2_only =
        h.call("regroup", {{"threshold", 28}, {"days", {"2024-05-02"}}, {"withPhotos", true}});
    ASSERT_TRUE(may2_only.ok);
    EXPECT_EQ((*may2_only.ok)["total_files"], 3);
    ASSERT_EQ((*may2_only.ok)["groups"].size(), 1u);
    for (const auto& i : (*may2_only.ok)["groups"][0]["indices"]) EXPECT_LT(i.get<std::size_t>(), 3u);
    const auto none = h.call("regroup", {{"threshold", 28}, {"days", {"1999-01-01"}}, {"withPhotos", true}});
    EXPECT_EQ(*none.ok, (Json{{"photos", Json::array()},
                              {"groups", Json::array()},
                              {"reclaimable_bytes", 0},
                              {"total_files", 0},
                              {"review", 1}}));

    // Days of the scan, then the same folder seen as a photo folder.
    const auto days = h.call("days");
    ASSERT_TRUE(days.ok);
    ASSERT_EQ(days.ok->size(), 2u);
    EXPECT_EQ(keys_of((*days.ok)[0]), (std::vector<std::string>{"key", "count", "bytes", "covers"}));
    EXPECT_EQ((*days.ok)[0]["key"], "2024-05-01");
    EXPECT_EQ((*days.ok)[0]["count"], 3);
    EXPECT_EQ((*days.ok)[1]["key"], "2024-05-02");
    const auto folder_days =
        h.call("photos_days", {{"libraryPath", root.string()}, {"onlyDates", {"2024-05-01", "2024-05-02"}}});
    ASSERT_TRUE(folder_days.ok) << folder_days.err.value_or("");
    EXPECT_EQ((*folder_days.ok)[0]["count"], 3);
    EXPECT_EQ((*folder_days.ok)[1]["count"], 3);
    const auto detail = h.call("photos_day_detail", {{"libraryPath", root.string()}, {"date", "2024-05-02"}});
    ASSERT_TRUE(detail.ok) << detail.err.value_or("");
    ASSERT_EQ(detail.ok->size(), 3u);
    EXPECT_EQ(keys_of((*detail.ok)[0]).size(), 20u);

    const auto file = (root / "a.jpg").string();
    EXPECT_EQ(h.call("photos_days", {{"libraryPath", file}, {"onlyDates", {"2024-05-01"}}}).err,
              "not a directory");
    EXPECT_EQ(h.call("photos_day_detail", {{"libraryPath", file}, {"date", "2024-05-01"}}).err,
              "not a directory");
    EXPECT_EQ(h.finish(), 0);
    fs::remove_all(base);
}
