// The suggested keeper of real scans of camera-size photos with the copies people make of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "harness/harness_client.hpp"
#include "photo/fixtures.hpp"
#include "photo/picture.hpp"
#include "records.hpp"
#include "support/camera_scene.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace pelvor;
using namespace pelvor::photo::testing;
using pelvor::test::dated;
using pelvor::test::scene;

constexpr std::int64_t kShot = 1'685'610'000;    // 2023-06-01, when the camera took them
constexpr std::int64_t kCopied = 1'717'200'000;  // a year on, when the copies were made

}  // namespace

// 24 MP originals from a camera (capture date in EXIF, file dated by the import) with a copy
// recompressed at q55 by a messenger (EXIF dropped), one turned by a quarter in its pixels and one
// turned in the file with an EXIF orientation that turns it back (both keeping the capture date):
// whatever their sharpness scores, the original is suggested, for the reason that decided it.
TEST(KeeperEndToEnd, CameraOriginalsAreKeptOverTheirCopies) {
    const auto root = pelvor::test::temp_folder("keeper") / "Photos";
    fs::create_directories(root / "camera");
    fs::create_directories(root / "shared");
    const std::string date = "2023:06:01 09:00:00";
    for (std::uint32_t i = 0; i < 2; ++i) {
        const auto pic = scene(6000, 4000, i + 1);
        const auto name = "IMG_000" + std::to_string(i + 1);
        ExifFields camera;
        camera.date = date;
        camera.model = std::string("EOS\0", 4);
        const Buf exif = exif_tiff(camera);
        ExifFields turned_back;
        turned_back.orientation = 6;
        turned_back.date = date;
        dated(root / "camera" / (name + ".jpg"), with_app1(jpeg(pic, 92), exif), kShot + i);
        dated(root / "shared" / (name + "-q55.jpg"), jpeg(pic, 55), kCopied);
        dated(root / "shared" / (name + "-turned.jpg"), with_app1(jpeg(photo::rotate90(pic), 92), exif),
              kCopied);
        dated(root / "shared" / (name + "-oriented.jpg"),
              with_app1(jpeg(photo::rotate270(pic), 92), exif_tiff(turned_back)), kCopied);
    }

    pelvor::test::HarnessClient h({.env = {{"TZ", "UTC0"}}});
    // The copies' folder first, then last: the walk order changes nothing.
    for (const auto& order : {Json{(root / "shared").string(), (root / "camera").string()},
                              Json{(root / "camera").string(), (root / "shared").string()}}) {
        const auto scanned = h.call("scan_folder", {{"paths", order}});
        ASSERT_TRUE(scanned.ok) << scanned.err.value_or("");
        ASSERT_EQ(*scanned.ok, Json(8));
        const auto answer = h.call("regroup", {{"threshold", 28}, {"days", nullptr}, {"withPhotos", true}});
        ASSERT_TRUE(answer.ok) << answer.err.value_or("");
        const auto& photos = (*answer.ok)["photos"];
        const auto& groups = (*answer.ok)["groups"];
        ASSERT_EQ(groups.size(), 2u) << groups.dump();
        bool a_copy_scores_sharper = false;
        for (const auto& g : groups) {
            ASSERT_EQ(g["indices"].size(), 4u) << g.dump();
            const auto& keeper = photos[g["indices"][g["suggested"].get<std::size_t>()].get<std::size_t>()];
            EXPECT_EQ(fs::path(keeper["path"].get<std::string>()).parent_path().filename(), "camera")
                << keeper["path"] << " " << g.dump();
            // Over the copies that keep its capture date, it is the older file: said so.
            EXPECT_EQ(g["reason"], "oldest") << g.dump();
            for (const auto& i : g["indices"])
                if (photos[i.get<std::size_t>()]["blur"].get<double>() > keeper["blur"].get<double>())
                    a_copy_scores_sharper = true;
        }
        // What the score alone would have done: keep a copy.
        EXPECT_TRUE(a_copy_scores_sharper);
    }
}

// A photo without a capture date is dated by its file, and so is a byte copy of it made later: the
// copy is no later shot. The older file is kept, and the copy made today is the one offered.
TEST(KeeperEndToEnd, OfByteCopiesWithoutACaptureDateTheOlderFileIsKept) {
    const auto root = pelvor::test::temp_folder("keeper") / "Photos";
    const Buf bytes = jpeg(scene(640, 480, 3), 90);
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    dated(root / "a" / "IMG_0001.jpg", bytes, kShot);
    dated(root / "b" / "IMG_0001.jpg", bytes, kCopied);
    pelvor::test::HarnessClient h({.env = {{"TZ", "UTC0"}}});
    for (const auto& order : {Json{(root / "a").string(), (root / "b").string()},
                              Json{(root / "b").string(), (root / "a").string()}}) {
        const auto scanned = h.call("scan_folder", {{"paths", order}});
        ASSERT_TRUE(scanned.ok) << scanned.err.value_or("");
        const auto answer = h.call("regroup", {{"threshold", 28}, {"days", nullptr}, {"withPhotos", true}});
        ASSERT_TRUE(answer.ok) << answer.err.value_or("");
        const auto& groups = (*answer.ok)["groups"];
        ASSERT_EQ(groups.size(), 1u) << groups.dump();
        const auto& g = groups[0];
        const auto& keeper =
            (*answer.ok)["photos"][g["indices"][g["suggested"].get<std::size_t>()].get<std::size_t>()];
        EXPECT_EQ(keeper["path"], (root / "a" / "IMG_0001.jpg").string()) << g.dump();
        EXPECT_EQ(g["reason"], "oldest") << g.dump();
    }
}
