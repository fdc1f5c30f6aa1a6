// A project opened again gives the advice its scan gave and never puts another file in a photo's
// place: one case per way a reopened review went wrong, each driven through the router as the
// page drives it and each file checked on disk.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "harness/harness_client.hpp"
#include "photo/formats/decoders.hpp"
#include "platform/folders.hpp"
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

photo::Picture darkened(photo::Picture pic) {
    for (auto& v : pic.px8) v = std::uint8_t(v * 2 / 5);
    return pic;
}

// A box blur of radius r, as a soft copy.
photo::Picture blurred(const photo::Picture& pic, int r) {
    photo::Picture out = pic;
    const int w = int(pic.width), h = int(pic.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0, n = 0;
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        const int xx = std::clamp(x + dx, 0, w - 1), yy = std::clamp(y + dy, 0, h - 1);
                        sum += pic.px8[(std::size_t(yy) * w + xx) * 3 + c];
                        ++n;
                    }
                out.px8[(std::size_t(y) * w + x) * 3 + c] = std::uint8_t(sum / n);
            }
    return out;
}

Buf png_of(const photo::Picture& pic) {
    return photo::testing::png(pic.width, pic.height, pic.px8, photo::testing::opts(PNG_COLOR_TYPE_RGB, 8));
}

// A camera JPEG stored turned by a quarter, with the EXIF orientation that stands it upright.
Buf oriented_jpeg(const photo::Picture& upright, const std::string& date) {
    photo::testing::ExifFields exif;
    exif.date = date;
    exif.orientation = 6;  // turn the stored picture a quarter clockwise
    return photo::testing::with_app1(photo::testing::jpeg(photo::rotate270(upright), 92),
                                     photo::testing::exif_tiff(exif));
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

// What a review tells of every group, by its members' names: the suggested photo, the reason,
// the kind and the similarity; and the bytes that could be freed.
struct Review {
    std::map<std::set<std::string>, std::string> groups;
    std::uint64_t freed = 0;
    bool operator==(const Review&) const = default;
    friend void PrintTo(const Review& r, std::ostream* os) {
        *os << r.freed << " bytes";
        for (const auto& [members, what] : r.groups) {
            *os << "\n  {";
            for (const auto& m : members) *os << m << " ";
            *os << "} " << what;
        }
    }
};

Review review(HarnessClient& h) {
    const json answer = regroup(h);
    const auto name = [&](const json& i) {
        return answer["photos"][i.get<std::size_t>()]["name"].get<std::string>();
    };
    Review out;
    for (const auto& g : answer["groups"]) {
        std::set<std::string> members;
        for (const auto& i : g["indices"]) members.insert(name(i));
        out.groups[members] = name(g["indices"][g["suggested"].get<std::size_t>()]) + " " +
                              g["reason"].dump() + " " + g["kind"].get<std::string>() + " " +
                              g["similarity"].dump();
    }
    out.freed = answer["reclaimable_bytes"].get<std::uint64_t>();
    return out;
}

// Reopens each kind of project in a fresh start and expects the review the scan gave.
void expect_same_review_after_reopen(const fs::path& base, const Review& scanned) {
    const std::pair<const char*, json> reopens[] = {
        {"findings", json::object()},
        {"sealed", {{"password", "pass word"}}},
        {"thumbnails", json::object()},
        {"originals", {{"restoreRoot", (base / "Restored").string()}}},
    };
    for (const auto& [file, args] : reopens) {
        HarnessClient h({.env = {{"TZ", "UTC0"}}});
        EXPECT_EQ(open(h, base / (std::string(file) + ".pelvor"), args)["missing"], 0) << file;
        EXPECT_EQ(review(h), scanned) << file;
        EXPECT_EQ(h.finish(), 0);
    }
}

// Scans the folders, saves the review in each mode and answers what the scan's review told.
Review scan_and_save(const fs::path& base, const std::vector<fs::path>& folders, std::size_t photos) {
    HarnessClient h({.env = {{"TZ", "UTC0"}}});
    json paths = json::array();
    for (const auto& f : folders) paths.push_back(f.string());
    EXPECT_EQ(ok(h.call("scan_folder", {{"paths", paths}})), json(photos));
    const Review scanned = review(h);
    save(h, base / "findings", "project");
    save(h, base / "sealed", "project", "pass word");
    save(h, base / "thumbnails", "thumbnails");
    save(h, base / "originals", "originals");
    EXPECT_EQ(h.finish(), 0);
    return scanned;
}

// (a2) Camera photos and an editor's copies, turned in their pixels or by their EXIF orientation
// among them, scanned, saved in each mode and opened again by a fresh start with data folders of
// its own (in place, or restored into a new folder): every group the scan made comes back with the
// same members, keeper, reason and similarity, and the same bytes could be freed.
void same_groups_in_fresh_folders(const fs::path& base) {
    const auto camera = base / "camera";
    const auto edits = base / "edits";
    for (std::uint32_t k = 1; k <= 2; ++k) {
        const auto pic = test::scene(640, 480, 10 + k);
        const auto name = "IMG_000" + std::to_string(k);
        put(camera / (name + ".jpg"), camera_jpeg(pic, 92, kDate), kShot + k);
        put(edits / (name + "-turn90.jpg"), camera_jpeg(photo::rotate90(pic), 92, kDate));
        put(edits / (name + "-turn180.jpg"), camera_jpeg(photo::rotate180(pic), 92, kDate));
        put(edits / (name + "-turn270.jpg"), camera_jpeg(photo::rotate270(pic), 92, kDate));
        put(edits / (name + "-oriented.jpg"), oriented_jpeg(pic, kDate));
        put(edits / (name + ".png"), png_of(pic));
        put(edits / (name + "-dark.jpg"), camera_jpeg(darkened(pic), 92, kDate));
        put(edits / (name + "-soft.jpg"), camera_jpeg(blurred(pic, 4), 92, kDate));
        put(edits / (name + "-q40.jpg"), photo::testing::jpeg(pic, 40));
    }
    const Review scanned = scan_and_save(base, {edits, camera}, 18);
    // The turned copies are among the scan's groups.
    std::size_t turned = 0;
    for (const auto& [members, what] : scanned.groups) turned += members.contains("IMG_0001-turn90.jpg");
    ASSERT_EQ(turned, 1u) << ::testing::PrintToString(scanned);
    expect_same_review_after_reopen(base, scanned);
}

// (a3) Real photographs and their copies, with the embedding model: a reopened review compares
// the pictures its scan compared (the thumbnails a project carries, or those a scan makes of the
// files found), so the copies that the pictures set apart are set apart again.
void real_photos_in_fresh_folders(const fs::path& base) {
    const char* shared = std::getenv("PELVOR_SHARED_DIR");
    const fs::path fixtures = fs::path(shared ? shared : "") / "fixtures";
    if (!shared || !fs::exists(fixtures / "one-face.jpg") || !fs::exists(fixtures / "no-face.jpg") ||
        !fs::exists(platform::executable_dir() / "models" / "mobilenetv2.onnx"))
        GTEST_SKIP() << "needs the shared photographs and models/mobilenetv2.onnx beside the test";
    const auto camera = base / "camera";
    const auto edits = base / "edits";
    for (const std::string name : {"one-face", "no-face"}) {
        const auto decoded = photo::decode_jpeg(photo::testing::read_file(fixtures / (name + ".jpg")));
        ASSERT_TRUE(decoded);
        const photo::Picture& pic = *decoded;
        put(camera / (name + ".jpg"), camera_jpeg(pic, 92, kDate), kShot);
        put(edits / (name + "-oriented.jpg"), oriented_jpeg(pic, kDate));
        put(edits / (name + "-turn90.jpg"), camera_jpeg(photo::rotate90(pic), 92, kDate));
        put(edits / (name + ".png"), png_of(pic));
        put(edits / (name + "-dark.jpg"), camera_jpeg(darkened(pic), 92, kDate));
        put(edits / (name + "-soft.jpg"), camera_jpeg(blurred(pic, 6), 92, kDate));
        put(edits / (name + "-q40.jpg"), photo::testing::jpeg(pic, 40));
    }
    const Review scanned = scan_and_save(base, {edits, camera}, 14);
    expect_same_review_after_reopen(base, scanned);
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

// (b2) The camera original is deleted: of the copies still here, its lossless PNG export (the
// very same picture) is kept, and says so, before the edited and recompressed ones.
void original_deleted_keeps_its_lossless_copy(const fs::path& base) {
    const auto camera = base / "camera";
    const auto edits = base / "edits";
    const auto pic = test::scene(640, 480, 21);
    put(camera / "IMG_0001.jpg", camera_jpeg(pic, 92, kDate), kShot);
    put(edits / "IMG_0001.png", png_of(pic));
    put(edits / "IMG_0001-dark.jpg", camera_jpeg(darkened(pic), 92, kDate));
    put(edits / "IMG_0001-q40.jpg", photo::testing::jpeg(pic, 40));
    const std::set<std::string> all = {"IMG_0001.jpg", "IMG_0001.png", "IMG_0001-dark.jpg",
                                       "IMG_0001-q40.jpg"};
    {
        HarnessClient h({.env = {{"TZ", "UTC0"}}});
        ok(h.call("scan_folder", {{"paths", {edits.string(), camera.string()}}}));
        ASSERT_EQ(suggestions(h)[all].first, "IMG_0001.jpg");
        save(h, base / "trip", "project");
        EXPECT_EQ(h.finish(), 0);
    }
    fs::remove(camera / "IMG_0001.jpg");
    HarnessClient h({.env = {{"TZ", "UTC0"}}});
    EXPECT_EQ(open(h, base / "trip.pelvor")["missing"], 1);
    EXPECT_EQ(suggestions(h)[all], (std::pair<std::string, json>("IMG_0001.png", "lossless")));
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
    {"a2_SameGroupsInFreshFolders", same_groups_in_fresh_folders},
    {"a3_RealPhotosInFreshFolders", real_photos_in_fresh_folders},
    {"b_LaterCopyDeleted", later_copy_deleted},
    {"b2_OriginalDeletedKeepsItsLosslessCopy", original_deleted_keeps_its_lossless_copy},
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
