// A project opened again gives the advice its scan gave and never puts another file in a photo's
// place: one case per way a reopened review went wrong, each driven through the router as the
// page drives it and each file checked on disk.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "harness/harness_client.hpp"
#include "photo/formats/decoders.hpp"
#include "portable_fixture.hpp"
#include "support/camera_scene.hpp"

namespace pelvor::portable {
namespace {

using namespace testing;
using photo::testing::Buf;
using test::HarnessClient;
using json = nlohmann::ordered_json;

constexpr std::int64_t kShot = 1'685'610'000;    // 2023-06-01, when the camera took them
constexpr std::int64_t kCopied = 1'717'200'000;  // a year on, when an editor made the copies
const std::string kDate = "2023:06:01 09:00:00";

json ok(const test::Answer& a) {
    EXPECT_TRUE(a.ok) << a.err.value_or("");
    return a.ok.value_or(json());
}

json regroup(HarnessClient& h) { return ok(h.call("regroup", {{"threshold", 28}, {"withPhotos", true}})); }

// The photos of the current scan or import by file name.
std::map<std::string, json> photos_by_name(HarnessClient& h) {
    std::map<std::string, json> out;
    const json answer = regroup(h);
    for (const auto& p : answer["photos"]) out[p["name"].get<std::string>()] = p;
    return out;
}

// Each group's suggestion, by the names of its members: the keeper's name and the reason.
using Suggestions = std::map<std::set<std::string>, std::pair<std::string, json>>;
Suggestions suggestions(HarnessClient& h) {
    const json answer = regroup(h);
    const auto& photos = answer["photos"];
    Suggestions out;
    for (const auto& g : answer["groups"]) {
        std::set<std::string> names;
        std::set<std::string> paths;
        for (const auto& i : g["indices"]) {
            names.insert(photos[i.get<std::size_t>()]["name"].get<std::string>());
            paths.insert(photos[i.get<std::size_t>()]["path"].get<std::string>());
        }
        EXPECT_EQ(paths.size(), g["indices"].size()) << "a group holds one path twice: " << g.dump();
        const auto& keeper = photos[g["indices"][g["suggested"].get<std::size_t>()].get<std::size_t>()];
        out[names] = {keeper["name"].get<std::string>(), g["reason"]};
    }
    return out;
}

json save(HarnessClient& h, const fs::path& dest, const std::string& mode, json password = nullptr) {
    return ok(h.call("export_project", {{"dest", dest.string()},
                                        {"mode", mode},
                                        {"threshold", 28},
                                        {"name", "Trip"},
                                        {"password", password}}));
}

json open(HarnessClient& h, const fs::path& project, json args = json::object()) {
    args["path"] = project.string();
    return ok(h.call("import_project", args));
}

Buf camera_jpeg(const photo::Picture& pic, int quality, const std::string& date) {
    photo::testing::ExifFields exif;
    exif.date = date;
    return photo::testing::with_app1(photo::testing::jpeg(pic, quality), photo::testing::exif_tiff(exif));
}

photo::Picture brightened(photo::Picture pic) {
    for (auto& v : pic.px8) v = std::uint8_t(std::min(255, v + 30));
    return pic;
}

void put(const fs::path& file, const Buf& bytes, std::int64_t when = kCopied) {
    fs::create_directories(file.parent_path());
    test::dated(file, bytes, when);
}

struct Case {
    std::string name;
    std::function<void(const fs::path& base)> run;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// (a) A camera folder and an editor's copies of its photos, scanned, saved in each mode and
// opened again with every photo in place (or restored into a new folder): each group suggests
// what the scan suggested, for the same reason.
void same_keepers(const fs::path& base) {
    const auto camera = base / "Library" / "camera";
    const auto edits = base / "Library" / "edits";
    for (std::uint32_t k = 1; k <= 2; ++k) {
        const auto pic = test::scene(960, 640, k);
        const auto name = "IMG_000" + std::to_string(k);
        put(camera / (name + ".jpg"), camera_jpeg(pic, 92, kDate), kShot + k);
        put(edits / (name + "-resaved.jpg"), camera_jpeg(pic, 91, kDate));
        put(edits / (name + "-q40.jpg"), camera_jpeg(pic, 40, kDate));
        put(edits / (name + "-bright.jpg"), camera_jpeg(brightened(pic), 92, kDate));
        put(edits / (name + ".png"),
            photo::testing::png(pic.width, pic.height, pic.px8, photo::testing::opts(PNG_COLOR_TYPE_RGB, 8)));
    }
    HarnessClient h({.env = {{"TZ", "UTC0"}}});
    EXPECT_EQ(ok(h.call("scan_folder", {{"paths", {camera.string(), edits.string()}}})), json(10));
    const Suggestions scanned = suggestions(h);
    ASSERT_FALSE(scanned.empty());
    for (const auto& [members, suggestion] : scanned)
        EXPECT_TRUE(suggestion.first.starts_with("IMG_") && suggestion.first.ends_with(".jpg") &&
                    suggestion.first.size() == 12)
            << "the scan keeps a copy: " << suggestion.first;

    save(h, base / "findings", "project");
    save(h, base / "sealed", "project", "pass word");
    save(h, base / "originals", "originals");
    EXPECT_EQ(open(h, base / "findings.pelvor")["missing"], 0);
    EXPECT_EQ(suggestions(h), scanned) << "findings only";
    EXPECT_EQ(open(h, base / "sealed.pelvor", {{"password", "pass word"}})["missing"], 0);
    EXPECT_EQ(suggestions(h), scanned) << "with a password";
    const auto restored = open(h, base / "originals.pelvor", {{"restoreRoot", (base / "Restored").string()}});
    EXPECT_EQ(restored["restored"], 10);
    EXPECT_EQ(suggestions(h), scanned) << "restored into a new folder";
    EXPECT_EQ(h.finish(), 0);
}

// (b) The copy that the scan kept (taken later) is deleted: the photo still here is kept, and the
// group offers nothing for the trash.
void later_copy_deleted(const fs::path& base) {
    const auto root = base / "Photos";
    const auto pic = test::scene(640, 480, 7);
    put(root / "IMG_0001.jpg", camera_jpeg(pic, 92, kDate), kShot);
    put(root / "IMG_0001-later.jpg", camera_jpeg(pic, 92, "2023:06:01 10:00:00"));
    HarnessClient h({.env = {{"TZ", "UTC0"}}});
    ok(h.call("scan_folder", {{"paths", {root.string()}}}));
    const std::set<std::string> pair = {"IMG_0001.jpg", "IMG_0001-later.jpg"};
    ASSERT_EQ(suggestions(h)[pair].first, "IMG_0001-later.jpg");
    save(h, base / "trip", "project");
    fs::remove(root / "IMG_0001-later.jpg");

    EXPECT_EQ(open(h, base / "trip.pelvor")["missing"], 1);
    EXPECT_EQ(suggestions(h)[pair].first, "IMG_0001.jpg");
    const json answer = regroup(h);
    for (const auto& g : answer["groups"])
        for (std::size_t k = 0; k < g["indices"].size(); ++k) {
            if (k == g["suggested"].get<std::size_t>()) continue;
            EXPECT_EQ(answer["photos"][g["indices"][k].get<std::size_t>()]["missing"], true) << g.dump();
        }
    EXPECT_EQ(h.finish(), 0);
}

// (c) An exact pair, one of them deleted, opened with the folder as search folder: the file left
// backs one entry, the other is missing, and no group holds one path twice.
void exact_pair_one_deleted(const fs::path& base) {
    const auto root = base / "Photos";
    const Buf bytes = camera_jpeg(test::scene(320, 240, 3), 90, kDate);
    put(root / "a.jpg", bytes);
    put(root / "b.jpg", bytes);
    HarnessClient h;
    ok(h.call("scan_folder", {{"paths", {root.string()}}}));
    save(h, base / "trip", "project");
    fs::remove(root / "b.jpg");

    const json summary = open(h, base / "trip.pelvor", {{"searchRoot", root.string()}});
    EXPECT_EQ(summary["resolved"], 1);
    EXPECT_EQ(summary["relocated"], 0);
    EXPECT_EQ(summary["missing"], 1);
    const auto photos = photos_by_name(h);
    EXPECT_EQ(photos.at("a.jpg")["missing"], false);
    EXPECT_EQ(photos.at("b.jpg")["missing"], true);
    EXPECT_NE(photos.at("b.jpg")["path"], photos.at("a.jpg")["path"]);
    suggestions(h);  // checks every group for a repeated path
    EXPECT_EQ(h.finish(), 0);
}

// (d) Another file now stands where a missing photo was: trashing that path is refused and the
// file stays as it is.
void other_file_at_a_missing_path(const fs::path& base) {
    const auto root = base / "Photos";
    put(root / "x.jpg", camera_jpeg(test::scene(320, 240, 4), 90, kDate));
    HarnessClient h;
    ok(h.call("scan_folder", {{"paths", {root.string()}}}));
    save(h, base / "trip", "project");
    const Buf other = camera_jpeg(test::scene(400, 300, 5), 90, kDate);
    put(root / "x.jpg", other);

    EXPECT_EQ(open(h, base / "trip.pelvor")["missing"], 1);
    const auto path = (root / "x.jpg").string();
    ASSERT_EQ(photos_by_name(h).at("x.jpg")["missing"], true);
    const auto moved = h.call("trash_photos", {{"paths", {path}}});
    ASSERT_TRUE(moved.ok) << moved.err.value_or("");
    EXPECT_EQ((*moved.ok)["count"], 0);
    EXPECT_EQ((*moved.ok)["refused"], (json::array({{{"path", path}, {"reason", "missing"}}})));
    EXPECT_EQ(photo::testing::read_file(root / "x.jpg"), other);
    EXPECT_TRUE(ok(h.call("list_trash")).empty());
    EXPECT_EQ(h.finish(), 0);
}

// (e) Photos without a content hash (each of its own size) are taken only where a file proves to
// be the same picture: a renamed photo in a moved folder is found, and a different picture of the
// same name and size is not, in each of the four places it could be met.
void same_picture_only(const fs::path& base) {
    const auto root = base / "old" / "Camera";
    const Buf p = bmp(test::scene(64, 48, 1));
    const Buf q = bmp(test::scene(80, 60, 2));
    const Buf impostor = bmp(test::scene(64, 48, 3));
    ASSERT_EQ(impostor.size(), p.size());
    put(root / "P.bmp", p);
    put(root / "Q.bmp", q);
    fs::path project = base / "trip.pelvor";
    {
        HarnessClient h;
        EXPECT_EQ(ok(h.call("scan_folder", {{"paths", {root.string()}}})), json(2));
        for (const auto& [name, photo] : photos_by_name(h)) ASSERT_TRUE(photo["path"].is_string()) << name;
        save(h, base / "trip", "project");
        EXPECT_EQ(h.finish(), 0);
    }

    // In place: the photo's own path holds another picture of its size.
    HarnessClient h;
    put(root / "P.bmp", impostor);
    EXPECT_EQ(open(h, project)["missing"], 1);
    EXPECT_EQ(photos_by_name(h).at("P.bmp")["missing"], true);

    // Under a search folder: Q renamed into another folder, and P's name taken by another picture
    // at its relative path, below a folder of its root's name, and anywhere else.
    fs::remove_all(base / "old");
    for (const std::string place : {"P.bmp", "Camera/P.bmp", "other/P.bmp"}) {
        const auto search = base / ("Search-" + std::to_string(place.size()));
        put(search / "moved" / "Q-renamed.bmp", q);
        put(search / place, impostor);
        const json summary = open(h, project, {{"searchRoot", search.string()}});
        EXPECT_EQ(summary["resolved"], 1) << place;
        EXPECT_EQ(summary["relocated"], 1) << place;
        EXPECT_EQ(summary["missing"], 1) << place;
        const auto photos = photos_by_name(h);
        EXPECT_EQ(photos.at("P.bmp")["missing"], true) << place;
        EXPECT_EQ(photos.at("Q.bmp")["path"], (search / "moved" / "Q-renamed.bmp").string()) << place;
    }
    EXPECT_EQ(h.finish(), 0);
}

// (e2) The home folder as search folder, with a copy of the photo in the program's own trash: the
// trash is never searched, so the photo is missing rather than found there.
void trash_is_never_searched(const fs::path&) {
    HarnessClient h({.env = {{"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""}}});
    const auto pictures = h.home() / "Pictures";
    const Buf bytes = camera_jpeg(test::scene(320, 240, 6), 90, kDate);
    put(pictures / "A.jpg", bytes);
    put(pictures / "A-copy.jpg", bytes);
    put(pictures / "B.jpg", camera_jpeg(test::scene(300, 200, 8), 90, kDate));
    ok(h.call("scan_folder", {{"paths", {pictures.string()}}}));
    save(h, h.root() / "trip", "project");
    EXPECT_EQ(ok(h.call("trash_photos", {{"paths", {(pictures / "A-copy.jpg").string()}}}))["count"], 1);
    fs::rename(pictures / "A.jpg", h.root() / "A.jpg");  // out of the search folder

    const json summary = open(h, h.root() / "trip.pelvor", {{"searchRoot", h.home().string()}});
    EXPECT_EQ(summary["resolved"], 1);
    EXPECT_EQ(summary["missing"], 2);
    for (const auto& [name, photo] : photos_by_name(h)) {
        EXPECT_EQ(photo["missing"], name != "B.jpg") << name;
        EXPECT_TRUE(photo["path"].get<std::string>().starts_with(pictures.string())) << photo["path"];
    }
    EXPECT_EQ(h.finish(), 0);
}

// (f) Two projects, each with a photo without content hash of one size and one path length: each
// photo is shown with its own thumbnail.
void thumbnails_of_two_projects(const fs::path& base) {
    std::map<std::string, Buf> thumb_of;  // the scan's thumbnail bytes, by name
    for (const auto& [folder, name, seed] :
         {std::tuple{"one", "p1.bmp", 1u}, std::tuple{"two", "p2.bmp", 2u}}) {
        put(base / folder / name, bmp(test::scene(64, 48, seed)));
        HarnessClient h;
        ok(h.call("scan_folder", {{"paths", {(base / folder).string()}}}));
        const auto photo = photos_by_name(h).at(name);
        thumb_of[name] = photo::testing::read_file(photo["thumb"].get<std::string>());
        ASSERT_FALSE(thumb_of[name].empty());
        save(h, base / folder, "thumbnails");
        EXPECT_EQ(h.finish(), 0);
    }
    ASSERT_NE(thumb_of["p1.bmp"], thumb_of["p2.bmp"]);
    HarnessClient h;
    for (const auto& [folder, name] : {std::pair{"one", "p1.bmp"}, std::pair{"two", "p2.bmp"}}) {
        open(h, base / (std::string(folder) + ".pelvor"));
        const auto photo = photos_by_name(h).at(name);
        EXPECT_EQ(photo::testing::read_file(photo["thumb"].get<std::string>()), thumb_of[name]) << name;
    }
    EXPECT_EQ(h.finish(), 0);
}

const Case kCases[] = {
    {"a_SameKeepersAndReasons", same_keepers},
    {"b_LaterCopyDeleted", later_copy_deleted},
    {"c_ExactPairOneDeleted", exact_pair_one_deleted},
    {"d_OtherFileAtAMissingPath", other_file_at_a_missing_path},
    {"e_SamePictureOnly", same_picture_only},
    {"e2_TrashIsNeverSearched", trash_is_never_searched},
    {"f_ThumbnailsOfTwoProjects", thumbnails_of_two_projects},
};

class ReopenedProject : public ::testing::TestWithParam<Case> {};

TEST_P(ReopenedProject, GivesTheScansAdviceAboutTheUsersOwnFiles) {
    const TempDir temp("reopen");
    GetParam().run(temp.path());
}

INSTANTIATE_TEST_SUITE_P(Reopen, ReopenedProject, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pelvor::portable
