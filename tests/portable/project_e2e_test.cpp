// A review saved and opened again through the program's router, as the page drives it: scan,
// regroup, export in each mode, peek, and imports into fresh data folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include "harness/harness_client.hpp"
#include "photo/formats/decoders.hpp"
#include "portable_fixture.hpp"
#include "support/file_arrival.hpp"

namespace pelvor::portable {
namespace {

using namespace testing;
using test::HarnessClient;
using json = nlohmann::ordered_json;

void write_jpeg(const fs::path& path, std::uint32_t w, std::uint32_t h, int seed) {
    write_file(path, picture_jpeg(seed, w, h));
}

json ok(const test::Answer& a) {
    EXPECT_TRUE(a.ok) << a.err.value_or("");
    return a.ok.value_or(json());
}

// The photos of the current scan or import, as `regroup` lists them, by path.
std::map<std::string, json> photos_of(HarnessClient& h) {
    std::map<std::string, json> out;
    const json answer = ok(h.call("regroup", {{"threshold", 10}, {"withPhotos", true}}));
    for (const auto& p : answer["photos"]) out[p["path"].get<std::string>()] = p;
    return out;
}

json import_counts(std::uint64_t resolved, std::uint64_t relocated, std::uint64_t missing,
                   std::uint64_t restored, std::uint64_t kept, bool encrypted, std::uint64_t photos = 4) {
    return {{"name", "Summer 2024"},
            {"photos", photos},
            {"resolved", resolved},
            {"relocated", relocated},
            {"missing", missing},
            {"restored", restored},
            {"kept_existing", kept},
            {"written_beside", json::array()},
            {"same_name", json::array()},
            {"not_restored", json::array()},
            {"encrypted", encrypted},
            {"unreadable", {{"files", 0}, {"relocated", 0}, {"missing", 0}, {"restored", 0}}}};
}

TEST(ProjectEndToEnd, ExportPeekAndImportEveryWay) {
    const TempDir temp;
    const fs::path base = temp.path();
    const auto root = base / "Photos";
    write_jpeg(root / "a.jpg", 64, 48, 1);
    fs::create_directories(root / "trip");
    fs::copy_file(root / "a.jpg", root / "trip" / "a-copy.jpg");
    write_jpeg(root / "trip" / "b.jpg", 80, 60, 2);
    write_jpeg(root / "c.jpg", 48, 64, 3);

    // The review: scanned, grouped, estimated and saved four ways.
    std::map<std::string, fs::path> files;
    {
        HarnessClient h;
        EXPECT_EQ(ok(h.call("scan_folder", {{"paths", {root.string()}}})), json(4));
        const auto groups = ok(h.call("regroup", {{"threshold", 10}, {"withPhotos", true}}))["groups"];
        ASSERT_FALSE(groups.empty());
        EXPECT_EQ(groups[0]["kind"], "exact");
        json estimate = ok(h.call("export_estimate", {{"mode", "project"}}));
        const auto estimated = estimate["bytes"].get<std::uint64_t>();
        estimate.erase("bytes");
        EXPECT_EQ(
            estimate,
            json::parse(
                R"({"photos":4,"skipped":{"library":0,"unsafe_name":0,"outside_roots":0},"unreadable":0,"left_out":[]})"));
        EXPECT_NE(h.call("export_estimate", {{"mode", "Project"}}).err, std::nullopt);

        struct Export {
            std::string key, mode;
            json password;
            json peek;  // without "bytes"
        };
        const std::vector<Export> exports = {
            {"project",
             "project",
             nullptr,
             {{"encrypted", false}, {"has_thumbnails", false}, {"has_originals", false}, {"photos", 0}}},
            {"thumbnails",
             "thumbnails",
             nullptr,
             {{"encrypted", false}, {"has_thumbnails", true}, {"has_originals", false}, {"photos", 4}}},
            {"originals",
             "originals",
             nullptr,
             {{"encrypted", false}, {"has_thumbnails", true}, {"has_originals", true}, {"photos", 8}}},
            {"sealed",
             "originals",
             "pass word",
             {{"encrypted", true}, {"has_thumbnails", true}, {"has_originals", true}, {"photos", 8}}},
        };
        for (const auto& e : exports) {
            const auto dest = base / ("out-" + e.key);
            const auto summary = ok(h.call("export_project", {{"dest", dest.string()},
                                                              {"mode", e.mode},
                                                              {"threshold", 10},
                                                              {"name", "Summer 2024"},
                                                              {"password", e.password}}));
            const fs::path file = dest.string() + ".pelvor";
            files[e.key] = file;
            EXPECT_EQ(summary, (json{{"path", file.string()},
                                     {"bytes", fs::file_size(file)},
                                     {"photos", 4},
                                     {"encrypted", !e.password.is_null()},
                                     {"skipped", {{"library", 0}, {"unsafe_name", 0}, {"outside_roots", 0}}},
                                     {"unreadable", 0},
                                     {"left_out", json::array()}}));
            json peek = e.peek;
            peek["bytes"] = fs::file_size(file);
            EXPECT_EQ(ok(h.call("peek_project", {{"path", file.string()}})), peek) << e.key;
        }
        // The estimate said what the findings-only file came to.
        const auto written = fs::file_size(files["project"]);
        EXPECT_NEAR(double(estimated), double(written), written / 4.0);
        EXPECT_EQ(h.call("peek_project", {{"path", (base / "none.pelvor").string()}}).err,
                  "could not open the file: No such file or directory (os error 2)");
        EXPECT_EQ(h.finish(), 0);
    }

    // The photos move; a fresh data folder opens the projects.
    const auto moved = base / "Moved";
    fs::rename(root, moved);
    {
        HarnessClient h;
        EXPECT_EQ(ok(h.call("import_project", {{"path", files["project"].string()}})),
                  import_counts(0, 0, 4, 0, 0, false));
        const auto missing = photos_of(h);
        EXPECT_EQ(missing.size(), 4u);
        for (const auto& [path, photo] : missing) {
            EXPECT_TRUE(path.starts_with(root.string())) << path;
            EXPECT_EQ(photo["missing"], true);
        }

        EXPECT_EQ(ok(h.call("import_project",
                            {{"path", files["thumbnails"].string()}, {"searchRoot", moved.string()}})),
                  import_counts(4, 0, 0, 0, 0, false));
        const auto found = photos_of(h);
        ASSERT_TRUE(found.contains((moved / "trip" / "b.jpg").string()));
        const auto& b = found.at((moved / "trip" / "b.jpg").string());
        EXPECT_EQ(b["missing"], false);
        EXPECT_EQ(b["width"], 80);
        EXPECT_TRUE(
            b["thumb"].get<std::string>().starts_with((h.local_data() / "previews" / "imported-").string()));

        // Renamed photos with a content hash are found again by size and hash, each entry of the
        // same content in a file of its own.
        fs::create_directories(moved / "x");
        fs::rename(moved / "a.jpg", moved / "x" / "renamed.jpg");
        fs::rename(moved / "trip" / "a-copy.jpg", moved / "y.jpg");
        EXPECT_EQ(ok(h.call("import_project",
                            {{"path", files["project"].string()}, {"searchRoot", moved.string()}})),
                  import_counts(4, 2, 0, 0, 0, false));
        const auto relocated = photos_of(h);
        EXPECT_EQ(relocated.size(), 4u);
        EXPECT_TRUE(relocated.contains((moved / "x" / "renamed.jpg").string()));
        EXPECT_TRUE(relocated.contains((moved / "y.jpg").string()));
        EXPECT_EQ(h.finish(), 0);
    }

    // Originals come out of the file; what is already at a target stays, and the photo goes
    // beside it.
    {
        HarnessClient h;
        const auto restore = base / "Restore";
        write_file(restore / "trip" / "b.jpg", "already here");
        json beside = import_counts(4, 0, 0, 4, 0, false);
        beside["written_beside"] = {{{"existing", (restore / "trip" / "b.jpg").string()},
                                     {"written", (restore / "trip" / "b (2).jpg").string()}}};
        EXPECT_EQ(ok(h.call("import_project",
                            {{"path", files["originals"].string()}, {"restoreRoot", restore.string()}})),
                  beside);
        EXPECT_EQ(read_file(restore / "trip" / "b.jpg"), "already here");
        EXPECT_EQ(read_file(restore / "trip" / "b (2).jpg"), read_file(moved / "trip" / "b.jpg"));
        EXPECT_EQ(read_file(restore / "c.jpg"), read_file(moved / "c.jpg"));
        EXPECT_EQ(ok(h.call("import_project",
                            {{"path", files["originals"].string()}, {"restoreRoot", restore.string()}})),
                  import_counts(4, 0, 0, 0, 4, false));
        const auto before = photos_of(h);

        // A wrong or missing password answers the container's own text, which the page knows
        // whole, and changes nothing.
        for (const json& password : {json("wrong"), json(nullptr)}) {
            const auto refused =
                h.call("import_project", {{"path", files["sealed"].string()}, {"password", password}});
            ASSERT_TRUE(refused.err);
            EXPECT_EQ(*refused.err, "wrong password, or the file has been altered");
        }
        EXPECT_EQ(photos_of(h), before);
        EXPECT_FALSE(fs::exists(h.app_data() / "imported"));

        EXPECT_EQ(
            ok(h.call("import_project", {{"path", files["sealed"].string()}, {"password", "pass word"}})),
            import_counts(4, 0, 0, 4, 0, true));
        EXPECT_EQ(read_file(h.app_data() / "imported" / "summer-2024" / "trip" / "b.jpg"),
                  read_file(moved / "trip" / "b.jpg"));
        EXPECT_EQ(h.finish(), 0);
    }
}

// Two scanned folders, Camera and Phone, saved in each mode that leaves the photos behind and
// opened again: with no folder while every photo is in place, with the folder that holds both,
// after the photos were moved and renamed, and after some were deleted.
TEST(ProjectEndToEnd, OpeningAProjectFindsThePhotosThatAreThere) {
    const TempDir temp;
    const fs::path base = temp.path();
    const auto library = base / "Library";
    const auto camera = library / "Camera";
    const auto phone = library / "Phone";
    write_jpeg(camera / "a.jpg", 64, 48, 1);
    fs::create_directories(camera / "trip");
    fs::copy_file(camera / "a.jpg", camera / "trip" / "a-copy.jpg");  // shares its size: hashed
    write_jpeg(camera / "b.jpg", 80, 60, 2);                          // the others have no hash
    write_jpeg(phone / "c.jpg", 48, 64, 3);
    write_jpeg(phone / "d.jpg", 72, 40, 4);
    const std::vector<fs::path> originals = {camera / "a.jpg", camera / "trip" / "a-copy.jpg",
                                             camera / "b.jpg", phone / "c.jpg", phone / "d.jpg"};
    std::map<std::string, std::string> bytes_of;  // by name
    for (const auto& file : originals) bytes_of[file.filename().string()] = read_file(file);

    struct Saved {
        std::string mode;
        json password;
        fs::path file;
    };
    std::vector<Saved> saved = {
        {"project", nullptr, {}}, {"thumbnails", nullptr, {}}, {"project", "secret", {}}};
    {
        HarnessClient h;
        EXPECT_EQ(ok(h.call("scan_folder", {{"paths", {camera.string(), phone.string()}}})), json(5));
        for (auto& s : saved) {
            const auto dest = base / (s.mode + (s.password.is_null() ? "" : "-sealed") + ".pelvor");
            ok(h.call("export_project", {{"dest", dest.string()},
                                         {"mode", s.mode},
                                         {"threshold", 10},
                                         {"name", "Summer 2024"},
                                         {"password", s.password}}));
            s.file = dest;
        }
        EXPECT_EQ(h.finish(), 0);
    }

    HarnessClient h;
    // Imports each saved file and checks the counts, which photos are missing, and that every
    // photo found is the very photo (same bytes) of its entry.
    const auto open_all = [&](const std::string& what, const std::optional<fs::path>& search, json counts,
                              const std::set<std::string>& missing, bool sealed_too) {
        for (const auto& s : saved) {
            if (!s.password.is_null() && !sealed_too) continue;
            json args = {{"path", s.file.string()}, {"password", s.password}};
            if (search) args["searchRoot"] = search->string();
            counts["encrypted"] = !s.password.is_null();
            EXPECT_EQ(ok(h.call("import_project", args)), counts) << what << ", " << s.file.filename();
            std::set<std::string> gone;
            for (const auto& [path, photo] : photos_of(h)) {
                if (photo["missing"] == true) {
                    gone.insert(photo["name"].get<std::string>());
                    continue;
                }
                EXPECT_EQ(read_file(path), bytes_of.at(photo["name"].get<std::string>()))
                    << what << ": " << path;
            }
            EXPECT_EQ(gone, missing) << what << ", " << s.file.filename();
        }
    };

    // (a) No folder: every photo where it was.
    open_all("in place", std::nullopt, import_counts(5, 0, 0, 0, 0, false, 5), {}, true);
    EXPECT_EQ(photos_of(h).count((camera / "trip" / "a-copy.jpg").string()), 1u);
    // (b) The folder that holds both scanned folders.
    open_all("parent", library, import_counts(5, 0, 0, 0, 0, false, 5), {}, true);
    EXPECT_EQ(photos_of(h).count((phone / "d.jpg").string()), 1u);

    // (c) Another copy of the library, rearranged: a renamed into a new folder (found by its
    // content), a-copy left in place, b moved (found by its picture), c renamed without a content
    // hash (found by its picture too), d moved beside a different picture of its size and name
    // (only its own is taken).
    const auto moved = base / "Moved";
    write_file(moved / "2024" / "renamed-a.jpg", bytes_of["a.jpg"]);
    write_file(moved / "Camera" / "trip" / "a-copy.jpg", bytes_of["a-copy.jpg"]);
    write_file(moved / "sorted" / "b.jpg", bytes_of["b.jpg"]);
    write_file(moved / "sorted" / "c-renamed.jpg", bytes_of["c.jpg"]);
    write_file(moved / "x" / "d.jpg", bytes_of["d.jpg"]);
    write_file(moved / "w" / "d.jpg", other_picture_of_size(bytes_of["d.jpg"].size()));
    write_file(moved / "y" / "d.jpg", other_picture_of_size(bytes_of["d.jpg"].size(), 98));
    open_all("moved and renamed", moved, import_counts(5, 4, 0, 0, 0, false, 5), {}, false);

    // (d) Some photos deleted: exactly those are missing, with and without the folder.
    fs::remove(camera / "b.jpg");
    fs::remove(phone / "d.jpg");
    open_all("deleted, no folder", std::nullopt, import_counts(3, 0, 2, 0, 0, false, 5), {"b.jpg", "d.jpg"},
             false);
    open_all("deleted, parent", library, import_counts(3, 0, 2, 0, 0, false, 5), {"b.jpg", "d.jpg"}, false);
    EXPECT_EQ(h.finish(), 0);
}

// A project of two scanned folders opened with a search folder that holds one of them: the photos
// of the other, where they were, are here, and none is kept over its copy for being "the only one
// on this computer"; an export of that review takes every photo.
TEST(ProjectEndToEnd, PhotosOfAFolderTheSearchFolderDoesNotHoldAreFoundWhereTheyAre) {
    const TempDir temp;
    const fs::path base = temp.path();
    const auto a = base / "a", b = base / "b";
    write_jpeg(a / "IMG_0001.jpg", 64, 48, 1);
    write_jpeg(a / "IMG_0002.jpg", 80, 60, 2);
    fs::create_directories(b);
    fs::copy_file(a / "IMG_0001.jpg", b / "IMG_0001-copy.jpg");
    write_jpeg(b / "IMG_0003.jpg", 48, 64, 3);
    const auto project = base / "two.pelvor";
    {
        HarnessClient h;
        EXPECT_EQ(ok(h.call("scan_folder", {{"paths", {a.string(), b.string()}}})), json(4));
        ok(h.call(
            "export_project",
            {{"dest", project.string()}, {"mode", "project"}, {"threshold", 10}, {"name", "Summer 2024"}}));
        EXPECT_EQ(h.finish(), 0);
    }

    HarnessClient h;
    EXPECT_EQ(ok(h.call("import_project", {{"path", project.string()}, {"searchRoot", b.string()}})),
              import_counts(4, 0, 0, 0, 0, false, 4));
    const json review = ok(h.call("regroup", {{"threshold", 10}, {"withPhotos", true}}));
    for (const auto& p : review["photos"]) EXPECT_EQ(p["missing"], false) << p["path"];
    ASSERT_EQ(review["groups"].size(), 1u) << review["groups"].dump();
    EXPECT_NE(review["groups"][0]["reason"], "present") << review["groups"][0].dump();
    for (const auto* mode : {"project", "originals"}) {
        const json estimate = ok(h.call("export_estimate", {{"mode", mode}}));
        EXPECT_EQ(estimate["photos"], 4) << mode;
        EXPECT_EQ(estimate["left_out"], json::array()) << mode;
    }
    const json again = ok(h.call("export_project", {{"dest", (base / "again.pelvor").string()},
                                                    {"mode", "project"},
                                                    {"threshold", 10},
                                                    {"name", "Summer 2024"}}));
    EXPECT_EQ(again["photos"], 4);
    EXPECT_EQ(again["skipped"], json({{"library", 0}, {"unsafe_name", 0}, {"outside_roots", 0}}));
    EXPECT_EQ(again["left_out"], json::array());
    EXPECT_EQ(h.finish(), 0);
}

// Every photo an export leaves out is counted and named, in the estimate and in the answer: a name
// with a colon, which a project cannot store (a scan of such a file, or a photo found again under
// such a name), and a photo outside the review's folders (one of a folder of which no photo is
// here any more).
TEST(ProjectEndToEnd, AnExportNamesEveryPhotoItLeavesOut) {
    const TempDir temp;
    const fs::path base = temp.path();
    const auto camera = base / "Camera", phone = base / "Phone";
    write_jpeg(camera / "a.jpg", 64, 48, 1);
    write_jpeg(phone / "c.jpg", 48, 64, 3);
    write_jpeg(phone / "what?.jpg", 72, 40, 4);
    write_jpeg(phone / "d:e.jpg", 80, 60, 2);
    const auto named = [](const fs::path& file, const char* reason) {
        return json{{"path", file.string()}, {"reason", reason}};
    };
    const auto project = base / "trip.pelvor";
    {
        HarnessClient h;
        EXPECT_EQ(ok(h.call("scan_folder", {{"paths", {camera.string(), phone.string()}}})), json(4));
        const json estimate = ok(h.call("export_estimate", {{"mode", "project"}}));
        EXPECT_EQ(estimate["photos"], 3);
        EXPECT_EQ(estimate["skipped"], json({{"library", 0}, {"unsafe_name", 1}, {"outside_roots", 0}}));
        EXPECT_EQ(estimate["left_out"], json::array({named(phone / "d:e.jpg", "unsafe_name")}));
        const json saved = ok(h.call(
            "export_project",
            {{"dest", project.string()}, {"mode", "project"}, {"threshold", 10}, {"name", "Summer 2024"}}));
        EXPECT_EQ(saved["photos"], 3);
        EXPECT_EQ(saved["left_out"], estimate["left_out"]);
        EXPECT_EQ(h.finish(), 0);
    }

    // The camera's photo is gone, and c was renamed with a colon: opened with the phone's folder,
    // a is missing at its place in the camera's folder, which is none of the review's.
    fs::remove_all(camera);
    fs::rename(phone / "c.jpg", phone / "c:1.jpg");
    HarnessClient h;
    EXPECT_EQ(ok(h.call("import_project", {{"path", project.string()}, {"searchRoot", phone.string()}})),
              import_counts(2, 1, 1, 0, 0, false, 3));
    const json left_out =
        json::array({named(camera / "a.jpg", "outside_roots"), named(phone / "c:1.jpg", "unsafe_name")});
    const json estimate = ok(h.call("export_estimate", {{"mode", "thumbnails"}}));
    EXPECT_EQ(estimate["photos"], 1);
    EXPECT_EQ(estimate["skipped"], json({{"library", 0}, {"unsafe_name", 1}, {"outside_roots", 1}}));
    EXPECT_EQ(estimate["left_out"], left_out);
    const json again = ok(h.call("export_project", {{"dest", (base / "again.pelvor").string()},
                                                    {"mode", "thumbnails"},
                                                    {"threshold", 10},
                                                    {"name", "Summer 2024"}}));
    EXPECT_EQ(again["photos"], 1);
    EXPECT_EQ(again["skipped"], estimate["skipped"]);
    EXPECT_EQ(again["left_out"], left_out);
    EXPECT_EQ(h.finish(), 0);
}

TEST(ProjectEndToEnd, AProjectNamedOnTheCommandLineOpensAsWritten) {
    const TempDir temp;
    const fs::path base = temp.path();
    write_jpeg(base / "Photos" / "a.jpg", 40, 30, 4);
    {
        HarnessClient h;
        ok(h.call("scan_folder", {{"paths", {(base / "Photos").string()}}}));
        ok(h.call("export_project", {{"dest", (base / "trip.PELVOR").string()},
                                     {"mode", "thumbnails"},
                                     {"threshold", 10},
                                     {"name", "Summer 2024"}}));
        EXPECT_EQ(h.finish(), 0);
    }
    HarnessClient h({.args = {"trip.PELVOR"}, .working_dir = base});
    const auto pending = ok(h.call("take_pending_project"));
    EXPECT_EQ(pending, "trip.PELVOR");
    EXPECT_EQ(ok(h.call("peek_project", {{"path", pending}}))["photos"], 1);
    const auto imported = ok(h.call("import_project", {{"path", pending}}));
    EXPECT_EQ(imported["photos"], 1);
    EXPECT_EQ(imported["missing"], 0);
    EXPECT_EQ(h.finish(), 0);
}

// A file that cannot be opened as a project says why, peeked at and opened alike, in words that
// begin the same way whatever the details: the page tells a newer version, a file that may not
// be read, a damaged file and no project apart by them.
TEST(ProjectEndToEnd, AProjectThatCannotBeOpenedSaysWhy) {
    const TempDir temp;
    const fs::path base = temp.path();
    write_jpeg(base / "Photos" / "a.jpg", 40, 30, 4);
    const fs::path good = base / "good.pelvor";
    HarnessClient h;
    ok(h.call("scan_folder", {{"paths", {(base / "Photos").string()}}}));
    ok(h.call("export_project",
              {{"dest", good.string()}, {"mode", "project"}, {"threshold", 10}, {"name", "Summer 2024"}}));
    const std::string bytes = read_file(good);
    ASSERT_GT(bytes.size(), 100u);
    const auto variant = [&](const std::string& name, std::string content) {
        write_file(base / name, content);
        return base / name;
    };
    std::string newer = bytes;
    newer[8] = 2;  // the format version, after the magic
    std::string flipped = bytes;
    flipped.back() = static_cast<char>(flipped.back() ^ 0x20);
    // A file this user may not read: permissions, or where they do not bind (the superuser) a
    // file of the system that no one may read.
    fs::path unreadable = variant("locked.pelvor", bytes);
    fs::permissions(unreadable, fs::perms::none);
    if (std::ifstream(unreadable).good()) unreadable = "/proc/sys/vm/compact_memory";
    const bool can_deny = !std::ifstream(unreadable).good() && fs::exists(unreadable);

    struct Case {
        std::string what;
        fs::path file;
        std::string peek;  // how the peek's error begins; empty when the peek succeeds
        std::string open;  // how the import's error begins
    };
    std::vector<Case> cases{
        {"newer", variant("newer.pelvor", newer), "this project was made by a newer Pelvor (format 2,",
         "this project was made by a newer Pelvor (format 2,"},
        {"cut in its header", variant("cut.pelvor", bytes.substr(0, 20)),
         "the project header is malformed: ", "the project header is malformed: "},
        {"damaged body", variant("flipped.pelvor", flipped), "", "the file is damaged and cannot be trusted"},
        {"no project", variant("notes.pelvor", "just some notes"), "not a Pelvor project file",
         "not a Pelvor project file"},
        {"a folder", base / "Photos", "could not read the file: Is a directory (os error 21)",
         "could not read the file: Is a directory (os error 21)"},
    };
    if (can_deny)
        cases.push_back({"may not be read", unreadable,
                         "could not open the file: Permission denied (os error 13)",
                         "could not read the file: Permission denied (os error 13)"});
    for (const auto& c : cases) {
        const auto peeked = h.call("peek_project", {{"path", c.file.string()}});
        if (c.peek.empty())
            EXPECT_TRUE(peeked.ok) << c.what;
        else
            EXPECT_TRUE(peeked.err.value_or("").starts_with(c.peek))
                << c.what << ": " << peeked.err.value_or("");
        const auto opened = h.call("import_project", {{"path", c.file.string()}});
        EXPECT_TRUE(opened.err.value_or("").starts_with(c.open)) << c.what << ": " << opened.err.value_or("");
    }
    EXPECT_EQ(h.finish(), 0);
    if (!can_deny) GTEST_SKIP() << "no file here that this user may not read";
}

TEST(ProjectEndToEnd, PhotosThatChangeWhileTheyAreExportedTravelWithoutTheirFiles) {
    const TempDir temp;
    const fs::path base = temp.path();
    const auto root = base / "Photos";
    for (int i = 0; i < 50; ++i) write_jpeg(root / ("p" + std::to_string(i) + ".jpg"), 32, 24, i);
    const auto pause = base / "pause";
    fs::create_directories(pause);
    const auto project = base / "trip.pelvor";
    {
        HarnessClient h({.env = {{"PELVOR_HARNESS_EXPORT_PAUSE", pause.string()}}});
        EXPECT_EQ(ok(h.call("scan_folder", {{"paths", {root.string()}}})), json(50));
        const auto id = h.start(
            "export_project",
            {{"dest", project.string()}, {"mode", "originals"}, {"threshold", 10}, {"name", "Summer 2024"}});
        // Between the export's two passes over the files: one photo goes, another is rewritten.
        ASSERT_TRUE(test::wait_for_file(pause / "paused"));
        fs::remove(root / "p10.jpg");
        write_jpeg(root / "p20.jpg", 48, 36, 99);
        write_file(pause / "resume", "");
        const auto summary = h.wait_for(id);
        ASSERT_TRUE(summary.ok) << summary.err.value_or("");
        EXPECT_EQ((*summary.ok)["photos"], 50);
        // 50 thumbnails and 49 photos: the one that went has no file in the project.
        EXPECT_EQ(ok(h.call("peek_project", {{"path", project.string()}}))["photos"], 99);
        EXPECT_EQ(h.finish(), 0);
    }
    HarnessClient h;
    const auto restore = base / "Restore";
    const auto imported =
        ok(h.call("import_project", {{"path", project.string()}, {"restoreRoot", restore.string()}}));
    EXPECT_EQ(imported["restored"], 49);
    EXPECT_EQ(imported["missing"], 1);
    EXPECT_FALSE(fs::exists(restore / "p10.jpg"));
    EXPECT_EQ(read_file(restore / "p20.jpg"), read_file(root / "p20.jpg"));  // as it was when written
    EXPECT_EQ(read_file(restore / "p30.jpg"), read_file(root / "p30.jpg"));
    EXPECT_EQ(h.finish(), 0);
}

TEST(ProjectEndToEnd, AFileOfTheSameSizeIsNotTakenForAnotherPhoto) {
    const TempDir temp;
    const fs::path base = temp.path();
    const auto root = base / "Photos";
    write_jpeg(root / "a.jpg", 64, 48, 1);
    fs::create_directories(root / "trip");
    fs::copy_file(root / "a.jpg", root / "trip" / "a-copy.jpg");  // shares its size: hashed by the scan
    write_jpeg(root / "c.jpg", 48, 64, 3);                        // a size of its own: no content hash
    const auto project = base / "trip.pelvor";
    {
        HarnessClient h;
        EXPECT_EQ(ok(h.call("scan_folder", {{"paths", {root.string()}}})), json(3));
        ok(h.call(
            "export_project",
            {{"dest", project.string()}, {"mode", "project"}, {"threshold", 10}, {"name", "Summer 2024"}}));
        EXPECT_EQ(h.finish(), 0);
    }

    // Another copy of the folder: a.jpg's place holds other bytes of its size and the photo
    // itself moved; a-copy.jpg's place holds other bytes and the photo is nowhere (its twin's file
    // backs a's entry); c.jpg's place holds other bytes too, which are no picture of c.
    const auto moved = base / "Moved";
    const auto impostor = [](const fs::path& file) {
        std::string bytes(fs::file_size(file), '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919 + 13) % 251);
        return bytes;
    };
    const auto real = read_file(root / "a.jpg");
    write_file(moved / "elsewhere" / "a.jpg", real);
    write_file(moved / "a.jpg", impostor(root / "a.jpg"));
    write_file(moved / "trip" / "a-copy.jpg", impostor(root / "a.jpg"));
    write_file(moved / "c.jpg", impostor(root / "c.jpg"));
    // The scanned folder itself is gone: its photos are not where they were either.
    fs::remove_all(root);

    HarnessClient h;
    const auto imported =
        ok(h.call("import_project", {{"path", project.string()}, {"searchRoot", moved.string()}}));
    EXPECT_EQ(imported, import_counts(1, 1, 2, 0, 0, false, 3));
    for (const auto& [path, photo] : photos_of(h))
        EXPECT_EQ(photo["missing"], path != (moved / "elsewhere" / "a.jpg").string()) << path;

    fs::remove(moved / "elsewhere" / "a.jpg");
    EXPECT_EQ(ok(h.call("import_project", {{"path", project.string()}, {"searchRoot", moved.string()}})),
              import_counts(0, 0, 3, 0, 0, false, 3));
    for (const auto& [path, photo] : photos_of(h)) EXPECT_EQ(photo["missing"], true) << path;
    EXPECT_EQ(h.finish(), 0);
}

// Files that gave no picture (an empty JPEG, a text file named .png) travel with the photos; the
// export and its estimate, and every import, say how many of what they count are such files, so
// that the photos can be counted as the review counts them.
TEST(ProjectEndToEnd, FilesThatGaveNoPictureAreCountedApart) {
    const TempDir temp;
    const fs::path base = temp.path();
    const auto root = base / "Photos";
    write_jpeg(root / "a.jpg", 64, 48, 1);
    write_jpeg(root / "b.jpg", 80, 60, 2);
    write_jpeg(root / "c.jpg", 48, 64, 3);
    write_file(root / "empty.jpg", "");
    write_file(root / "notes.png", "a shopping list");
    const auto apart = [](std::uint64_t files, std::uint64_t relocated, std::uint64_t missing,
                          std::uint64_t restored) {
        return json{{"files", files}, {"relocated", relocated}, {"missing", missing}, {"restored", restored}};
    };

    std::map<std::string, fs::path> files;
    {
        HarnessClient h;
        EXPECT_EQ(ok(h.call("scan_folder", {{"paths", {root.string()}}})), json(5));
        EXPECT_EQ(ok(h.call("regroup", {{"threshold", 10}, {"withPhotos", true}}))["photos"].size(), 3u);
        for (const auto* mode : {"project", "originals"}) {
            const auto estimate = ok(h.call("export_estimate", {{"mode", mode}}));
            EXPECT_EQ(estimate["photos"], 5) << mode;
            EXPECT_EQ(estimate["unreadable"], 2) << mode;
            const auto dest = base / (std::string("out-") + mode);
            const auto summary = ok(h.call(
                "export_project",
                {{"dest", dest.string()}, {"mode", mode}, {"threshold", 10}, {"name", "Summer 2024"}}));
            EXPECT_EQ(summary["photos"], 5) << mode;
            EXPECT_EQ(summary["unreadable"], 2) << mode;
            files[mode] = dest.string() + ".pelvor";
        }
        EXPECT_EQ(h.finish(), 0);
    }

    HarnessClient h;
    // Where they were: found in place.
    auto in_place = ok(h.call("import_project", {{"path", files["project"].string()}}));
    EXPECT_EQ(in_place["photos"], 5);
    EXPECT_EQ(in_place["unreadable"], apart(2, 0, 0, 0));
    EXPECT_EQ(photos_of(h).size(), 3u);
    // Written out of the file into an empty folder.
    const auto restore = base / "Restore";
    const auto restored = ok(
        h.call("import_project", {{"path", files["originals"].string()}, {"restoreRoot", restore.string()}}));
    EXPECT_EQ(restored["restored"], 5);
    EXPECT_EQ(restored["unreadable"], apart(2, 0, 0, 2));
    EXPECT_EQ(read_file(restore / "notes.png"), "a shopping list");
    // Moved, a photo renamed: found by its contents; then gone: none of them is here.
    const auto moved = base / "Moved";
    fs::rename(root, moved);
    fs::rename(moved / "a.jpg", moved / "renamed.jpg");
    const auto relocated =
        ok(h.call("import_project", {{"path", files["project"].string()}, {"searchRoot", moved.string()}}));
    EXPECT_EQ(relocated["relocated"], 1);
    EXPECT_EQ(relocated["missing"], 0);
    EXPECT_EQ(relocated["unreadable"], apart(2, 0, 0, 0));
    fs::remove_all(moved);
    const auto away = ok(h.call("import_project", {{"path", files["project"].string()}}));
    EXPECT_EQ(away["missing"], 5);
    EXPECT_EQ(away["unreadable"], apart(2, 0, 2, 0));
    EXPECT_EQ(photos_of(h).size(), 3u);
    EXPECT_EQ(h.finish(), 0);
}

// Among the originals that could not be written, and those written beside what had their names,
// the files that gave no picture are counted apart too.
TEST(ProjectEndToEnd, FilesThatGaveNoPictureAreCountedApartAmongThoseNotWrittenOrWrittenBeside) {
    const TempDir temp;
    const fs::path base = temp.path();
    const auto root = base / "Photos";
    write_jpeg(root / "x" / "a.jpg", 64, 48, 1);
    write_file(root / "x" / "empty.jpg", "");
    write_jpeg(root / "y" / "b.jpg", 80, 60, 2);
    write_file(root / "y" / "notes.png", "a shopping list");
    const auto project = base / "out.pelvor";
    HarnessClient h;
    EXPECT_EQ(ok(h.call("scan_folder", {{"paths", {root.string()}}})), json(4));
    ok(h.call("export_project", {{"dest", (base / "out").string()},
                                 {"mode", "originals"},
                                 {"threshold", 10},
                                 {"name", "Summer 2024"}}));
    // A file where the folder x goes, and a folder where y/notes.png goes.
    const auto restore = base / "Restore";
    write_file(restore / "x", "not a folder");
    fs::create_directories(restore / "y" / "notes.png");
    const auto opened =
        ok(h.call("import_project", {{"path", project.string()}, {"restoreRoot", restore.string()}}));
    EXPECT_EQ(opened["not_restored"].size(), 2u);
    EXPECT_EQ(opened["written_beside"].size(), 1u);
    EXPECT_EQ(opened["unreadable"], (json{{"files", 2},
                                          {"relocated", 0},
                                          {"missing", 0},
                                          {"restored", 1},
                                          {"not_restored", 1},
                                          {"written_beside", 1}}));
    EXPECT_EQ(h.finish(), 0);
}

}  // namespace
}  // namespace pelvor::portable
