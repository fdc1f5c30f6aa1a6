// Originals restored from a project are the user's photos, although they live in the program's
// own data folder: a scan lists them like any others, and still nothing else of the program's.
#include <gtest/gtest.h>

#include "harness/harness_client.hpp"
#include "portable_fixture.hpp"
#include "scan/photo_fixture.hpp"

namespace pelvor::portable {
namespace {

using namespace testing;
using test::HarnessClient;
using json = nlohmann::ordered_json;

TEST(RestoredOriginals, AreScannedLikeAnyOtherPhoto) {
    const TempDir temp;
    const auto photos = temp.path() / "Photos";
    for (int i = 0; i < 3; ++i) test::write_jpeg(photos / ("p" + std::to_string(i) + ".jpg"), 64, 48, i);
    const auto project = temp.path() / "trip.pelvor";
    {
        HarnessClient h;
        ASSERT_TRUE(h.call("scan_folder", {{"paths", {photos.string()}}}).ok);
        const auto exported =
            h.call("export_project",
                   {{"dest", project.string()}, {"mode", "originals"}, {"threshold", 10}, {"name", "Trip"}});
        ASSERT_TRUE(exported.ok) << exported.err.value_or("");
        EXPECT_EQ(h.finish(), 0);
    }

    // Opened on a machine without the photos: they are restored below the data folder.
    HarnessClient h;
    const auto opened = h.call("import_project", {{"path", project.string()}});
    ASSERT_TRUE(opened.ok) << opened.err.value_or("");
    ASSERT_EQ((*opened.ok)["restored"], 3);
    const auto restored = h.app_data() / "imported";
    // One of them trashed: the trash beside them is the program's own, never scanned.
    const auto one = (restored / "trip" / "p0.jpg").string();
    ASSERT_TRUE(fs::exists(one));
    ASSERT_TRUE(h.call("trash_photos", {{"paths", {one}}}).ok);

    EXPECT_EQ(h.call("scan_folder", {{"paths", {restored.string()}}}).ok, json(2));
    // The folder that holds the per-user folders: previews, scans and the trash stay out.
    EXPECT_EQ(h.call("scan_folder", {{"paths", {h.root().string()}}}).ok, json(2));
    EXPECT_EQ(h.finish(), 0);
}

}  // namespace
}  // namespace pelvor::portable
