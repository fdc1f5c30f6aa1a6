// A review saved and opened again through the program's router, as the page drives it: scan,
// regroup, export in each mode, peek, and imports into fresh data folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "harness/harness_client.hpp"
#include "photo/formats/decoders.hpp"
#include "portable_fixture.hpp"

namespace pelvor::portable {
namespace {

using namespace testing;
using test::HarnessClient;
using json = nlohmann::ordered_json;

void write_jpeg(const fs::path& path, std::uint32_t w, std::uint32_t h, int seed) {
    photo::Picture p;
    p.width = w;
    p.height = h;
    p.layout = photo::PixelLayout::RGB;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            p.px8.insert(p.px8.end(), {std::uint8_t(x * 255 / w), std::uint8_t((y * 5 + seed * 60) % 256),
                                       std::uint8_t(((x / 8 + y / 8 + seed) % 2) * 200)});
    const auto bytes = photo::encode_jpeg(p, 90);
    ASSERT_TRUE(bytes);
    write_file(path, std::string(bytes->begin(), bytes->end()));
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

json import_counts(std::uint64_t resolved, std::uint64_t relocated, std::uint64_t missing, std::uint64_t restored,
                   std::uint64_t kept, bool encrypted) {
    return {{"name", "Summer 2024"}, {"photos", 4},       {"resolved", resolved},
            {"relocated", relocated}, {"missing", missing}, {"restored", restored},
            {"kept_existing", kept},  {"encrypted", encrypted}};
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
        EXPECT_EQ(ok(h.call("export_estimate", {{"mode", "project"}})),
                  json::parse(R"({"photos":4,"bytes":1360,"skipped":{"library":0,"unsafe_name":0,"outside_roots":0}})"));
        EXPECT_NE(h.call("export_estimate", {{"mode", "Project"}}).err, std::nullopt);

        struct Export {
            std::string key, mode;
            json password;
            json peek;  // without "bytes"
        };
        const std::vector<Export> exports = {
            {"project", "project", nullptr, {{"encrypted", false}, {"has_thumbnails", false}, {"has_originals", false}, {"photos", 0}}},
            {"thumbnails", "thumbnails", nullptr, {{"encrypted", false}, {"has_thumbnails", true}, {"has_originals", false}, {"photos", 4}}},
            {"originals", "originals", nullptr, {{"encrypted", false}, {"has_thumbnails", true}, {"has_originals", true}, {"photos", 8}}},
            {"sealed", "originals", "pass word", {{"encrypted", true}, {"has_thumbnails", true}, {"has_originals", true}, {"photos", 8}}},
        };
        for (const auto& e : exports) {
            const auto dest = base / ("out-" + e.key);
            const auto summary = ok(h.call("export_project", {{"dest", dest.string()}, {"mode", e.mode}, {"threshold", 10},
                                                             {"name", "Summer 2024"}, {"password", e.password}}));
            const fs::path file = dest.string() + ".pelvor";
            files[e.key] = file;
            EXPECT_EQ(summary, (json{{"path", file.string()}, {"bytes", fs::file_size(file)}, {"photos", 4},
                                     {"encrypted", !e.password.is_null()},
                                     {"skipped", {{"library", 0}, {"unsafe_name", 0}, {"outside_roots", 0}}}}));
            json peek = e.peek;
            peek["bytes"] = fs::file_size(file);
            EXPECT_EQ(ok(h.call("peek_project", {{"path", file.string()}})), peek) << e.key;
        }
        EXPECT_EQ(h.call("peek_project", {{"path", (base / "none.pelvor").string()}}).err,
                  "could not open the file: No such file or directory (os error 2)");
        EXPECT_EQ(h.finish(), 0);
    }

    // The photos move; a fresh data folder opens the projects.
    const auto moved = base / "Moved";
    fs::rename(root, moved);
    {
        HarnessClient h;
        EXPECT_EQ(ok(h.call("import_project", {{"path", files["project"].string()}})), import_counts(0, 0, 4, 0, 0, false));
        const auto missing = photos_of(h);
        EXPECT_EQ(missing.size(), 4u);
        for (const auto& [path, photo] : missing) {
            EXPECT_TRUE(path.starts_with(root.string())) << path;
            EXPECT_EQ(photo["missing"], true);
        }

        EXPECT_EQ(ok(h.call("import_project", {{"path", files["thumbnails"].string()}, {"searchRoot", moved.string()}})),
                  import_counts(4, 0, 0, 0, 0, false));
        const auto found = photos_of(h);
        ASSERT_TRUE(found.contains((moved / "trip" / "b.jpg").string()));
        const auto& b = found.at((moved / "trip" / "b.jpg").string());
        EXPECT_EQ(b["missing"], false);
        EXPECT_EQ(b["width"], 80);
        EXPECT_TRUE(b["thumb"].get<std::string>().starts_with((h.local_data() / "previews" / "imported-").string()));

        // Renamed photos with a content hash are found again by size and hash.
        fs::create_directories(moved / "x");
        fs::rename(moved / "a.jpg", moved / "x" / "renamed.jpg");
        fs::rename(moved / "trip" / "a-copy.jpg", moved / "y.jpg");
        EXPECT_EQ(ok(h.call("import_project", {{"path", files["project"].string()}, {"searchRoot", moved.string()}})),
                  import_counts(4, 2, 0, 0, 0, false));
        // Both entries of the same content land on the one file the walk met first.
        const auto relocated = photos_of(h);
        EXPECT_EQ(relocated.size(), 3u);
        EXPECT_NE(relocated.contains((moved / "x" / "renamed.jpg").string()), relocated.contains((moved / "y.jpg").string()));
        EXPECT_EQ(h.finish(), 0);
    }

    // Originals come out of the file; what is already at a target stays.
    {
        HarnessClient h;
        const auto restore = base / "Restore";
        write_file(restore / "trip" / "b.jpg", "already here");
        EXPECT_EQ(ok(h.call("import_project", {{"path", files["originals"].string()}, {"restoreRoot", restore.string()}})),
                  import_counts(4, 0, 0, 3, 1, false));
        EXPECT_EQ(read_file(restore / "trip" / "b.jpg"), "already here");
        EXPECT_EQ(read_file(restore / "c.jpg"), read_file(moved / "c.jpg"));
        EXPECT_EQ(ok(h.call("import_project", {{"path", files["originals"].string()}, {"restoreRoot", restore.string()}})),
                  import_counts(4, 0, 0, 0, 4, false));
        const auto before = photos_of(h);

        // A wrong or missing password answers with the word the page looks for, and changes nothing.
        for (const json& password : {json("wrong"), json(nullptr)}) {
            const auto refused = h.call("import_project", {{"path", files["sealed"].string()}, {"password", password}});
            ASSERT_TRUE(refused.err);
            EXPECT_NE(refused.err->find("password"), std::string::npos) << *refused.err;
        }
        EXPECT_EQ(photos_of(h), before);
        EXPECT_FALSE(fs::exists(h.app_data() / "imported"));

        EXPECT_EQ(ok(h.call("import_project", {{"path", files["sealed"].string()}, {"password", "pass word"}})),
                  import_counts(4, 0, 0, 4, 0, true));
        EXPECT_EQ(read_file(h.app_data() / "imported" / "summer-2024" / "trip" / "b.jpg"), read_file(moved / "trip" / "b.jpg"));
        EXPECT_EQ(h.finish(), 0);
    }
}

TEST(ProjectEndToEnd, AProjectNamedOnTheCommandLineOpensAsWritten) {
    const TempDir temp;
    const fs::path base = temp.path();
    write_jpeg(base / "Photos" / "a.jpg", 40, 30, 4);
    {
        HarnessClient h;
        ok(h.call("scan_folder", {{"paths", {(base / "Photos").string()}}}));
        ok(h.call("export_project", {{"dest", (base / "trip.PELVOR").string()}, {"mode", "thumbnails"}, {"threshold", 10},
                                     {"name", "Summer 2024"}}));
        EXPECT_EQ(h.finish(), 0);
    }
    HarnessClient h({.args = {"trip.PELVOR"}, .working_dir = base});
    const auto pending = ok(h.call("take_pending_project"));
    EXPECT_EQ(pending, "trip.PELVOR");
    EXPECT_EQ(ok(h.call("peek_project", {{"path", pending}}))["photos"], 1);
    const auto imported = ok(h.call("import_project", {{"path", pending}}));
    EXPECT_EQ(imported["photos"], 1);
    EXPECT_EQ(imported["missing"], 1);
    EXPECT_EQ(h.finish(), 0);
}

}  // namespace
}  // namespace pelvor::portable
