// The suggested keeper of real scans of camera-size photos with the copies people make of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "harness/harness_client.hpp"
#include "photo/fixtures.hpp"
#include "photo/picture.hpp"
#include "records.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace pelvor;
using namespace pelvor::photo::testing;

// A scene with soft light, hard-edged discs and fine grain, different for every seed.
photo::Picture scene(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    Buf px(std::size_t{w} * h * 3);
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    struct Disc {
        std::int64_t x, y, r2;
        std::uint8_t c[3];
    };
    std::vector<Disc> discs;
    for (int k = 0; k < 12; ++k) {
        const std::int64_t r = w / 40 + next() % (w / 10);
        discs.push_back(
            {next() % w,
             next() % h,
             r * r,
             {std::uint8_t(next() >> 24), std::uint8_t(next() >> 24), std::uint8_t(next() >> 24)}});
    }
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            int c[3] = {int(60 + x * 100 / w), int(80 + y * 90 / h), int(150 - x * 60 / w)};
            for (const auto& d : discs) {
                const std::int64_t dx = x - d.x, dy = y - d.y;
                if (dx * dx + dy * dy < d.r2)
                    for (int i = 0; i < 3; ++i) c[i] = d.c[i];
            }
            const int grain = int(next() >> 29) - 4;
            for (int i = 0; i < 3; ++i)
                px[(std::size_t{y} * w + x) * 3 + i] = std::uint8_t(std::clamp(c[i] + grain, 0, 255));
        }
    return picture8(w, h, photo::PixelLayout::RGB, std::move(px));
}

void dated(const fs::path& file, const Buf& bytes, std::int64_t t) {
    write_file(file, bytes);
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

constexpr std::int64_t kShot = 1'685'610'000;    // 2023-06-01, when the camera took them
constexpr std::int64_t kCopied = 1'717'200'000;  // a year on, when the copies were made

}  // namespace

// 24 MP originals from a camera (capture date in EXIF, file dated by the import) with a copy
// recompressed at q55 by a messenger (EXIF dropped), one turned by a quarter in its pixels and one
// turned in the file with an EXIF orientation that turns it back (both keeping the capture date):
// whatever their sharpness scores, the original is suggested.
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
            for (const auto& i : g["indices"])
                if (photos[i.get<std::size_t>()]["blur"].get<double>() > keeper["blur"].get<double>())
                    a_copy_scores_sharper = true;
        }
        // What the score alone would have done: keep a copy.
        EXPECT_TRUE(a_copy_scores_sharper);
    }
}
