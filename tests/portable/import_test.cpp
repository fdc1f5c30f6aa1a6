// Importing: finding photos again (restored, at their relative path, by size and content),
// thumbnails into the previews, and files that are never written outside their folders, never
// over an existing file and never before the project's bytes have been vouched for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "format/container.hpp"
#include "photo/analysis/analysis.hpp"
#include "photo/rendition/rendition.hpp"
#include "portable/export_project.hpp"
#include "portable/import_project.hpp"
#include "portable/import_staging.hpp"
#include "portable_fixture.hpp"
#include "support/fat_card.hpp"
#include "util/injected_faults.hpp"
#include "util/system_error.hpp"

namespace pelvor::portable {

void PrintTo(const NotRestored& n, std::ostream* os) { *os << n.path << ": " << n.reason; }

namespace {

using namespace testing;

// The bytes of sub/c.jpg below: a real picture, which is all that can tell it from another file.
const std::string& photo_c() {
    static const std::string bytes = picture_jpeg(3);
    return bytes;
}

// A review of three photos exported from `root`: a.jpg and sub/b.jpg share their bytes (and so
// have a content hash), sub/c.jpg has none. Each has a thumbnail.
struct Exported {
    World world;
    fs::path root = world.dir / "Photos";
    fs::path project = world.dir / "trip.pelvor";
    std::vector<photo::Record> records;

    explicit Exported(ExportMode mode, std::optional<std::string> password = {}) {
        write_file(root / "a.jpg", "same");
        write_file(root / "sub" / "b.jpg", "same");
        write_file(root / "sub" / "c.jpg", photo_c());
        for (auto n : {"ta", "tb", "tc"}) write_file(world.dir / "thumbs" / n, std::string("thumbnail ") + n);
        records.push_back(record_for(root / "a.jpg", world.dir / "thumbs" / "ta", sha_of("same")));
        records.push_back(record_for(root / "sub" / "b.jpg", world.dir / "thumbs" / "tb", sha_of("same")));
        records.push_back(record_for(root / "sub" / "c.jpg", world.dir / "thumbs" / "tc"));
        measure_into(records[2]);
        records[2].modified = 1'600'000'000;
        records[2].photo.measurements.faces = 3;
        records[2].photo.colour = photo::Colour{30.0f, 0.5f};
        records[2].photo.bad_shot.blur = 0.25f;
        records[2].photo.lat = 1.5;
        records[2].photo.device = "Cam";
        std::optional<util::Secret> secret;
        if (password) secret.emplace(*password);
        auto done = export_job(records, {root.string()}, project.string(), mode, 10, "Summer Trip",
                               std::move(secret));
        EXPECT_TRUE(done) << (done ? "" : done.error());
    }

    // Moves the photos away so that only the project knows them.
    fs::path move_photos_to(const std::string& name) {
        const auto moved = world.dir / name;
        fs::rename(root, moved);
        return moved;
    }
};

std::expected<ImportedProject, std::string> import(const World& w, const fs::path& file,
                                                   std::optional<fs::path> search = {},
                                                   std::optional<fs::path> restore = {},
                                                   std::optional<std::string> password = {}) {
    std::optional<util::Secret> secret;
    if (password) secret.emplace(*password);
    ImportFolders folders = w.import_folders();
    folders.search = std::move(search);
    folders.restore = std::move(restore);
    fs::create_directories(w.previews());
    return import_job(file, std::move(secret), std::move(folders));
}

struct Counts {
    std::uint64_t resolved, relocated, missing, restored, kept_existing;
    bool operator==(const Counts&) const = default;
};
Counts counts(const ImportedProject& p) {
    return {p.resolved, p.relocated, p.missing, p.restored, p.kept_existing};
}

TEST(Import, WithoutSearchFolderPhotosAreFoundWhereTheyWere) {
    Exported e(ExportMode::Thumbnails);
    World fresh;
    const auto result = import(fresh, e.project);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(counts(*result), (Counts{3, 0, 0, 0, 0}));
    EXPECT_EQ(result->photos, 3u);
    EXPECT_EQ(result->name, "Summer Trip");
    EXPECT_EQ(result->roots, std::vector<std::string>{e.root.string()});
    ASSERT_EQ(result->records.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& p = result->records[i].photo;
        EXPECT_EQ(p.path, e.records[i].photo.path);
        EXPECT_FALSE(p.missing);
        ASSERT_TRUE(p.thumb);
        EXPECT_EQ(p.preview, *p.thumb);
    }
    // a and b share their content hash and so one thumbnail file: the first one written.
    EXPECT_EQ(result->records[1].photo.thumb, result->records[0].photo.thumb);
    EXPECT_EQ(read_file(*result->records[0].photo.thumb), "thumbnail ta");
    EXPECT_EQ(read_file(*result->records[2].photo.thumb), "thumbnail tc");
    // Thumbnails by content hash; c has none and is named by the digest of its thumbnail's bytes.
    EXPECT_EQ(tree(fresh.previews()),
              (std::vector<std::string>{"imported-" + sha_of("same") + ".bin",
                                        "imported-thumb-" + sha_of("thumbnail tc") + ".bin"}));

    // The photo's own values come back as they were exported, its turned photo hashes among them;
    // a and b, without those, are entries as older projects hold them.
    EXPECT_EQ(result->records[0].turned, std::nullopt);
    const auto& c = result->records[2];
    ASSERT_TRUE(c.turned);
    photo::Record expected = e.records[2];
    expected.photo.thumb = c.photo.thumb;
    expected.photo.preview = c.photo.preview;
    EXPECT_EQ(c, expected);

    // a gone, b's place holding other bytes of its size (its content hash tells them apart), c's
    // another picture of its size (its picture tells them apart): all three are missing.
    fs::remove(e.root / "a.jpg");
    write_file(e.root / "sub" / "b.jpg", "SAME");
    write_file(e.root / "sub" / "c.jpg", other_picture_of_size(photo_c().size()));
    const auto changed = import(fresh, e.project);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(counts(*changed), (Counts{0, 0, 3, 0, 0}));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(changed->records[i].photo.path, e.records[i].photo.path);
        EXPECT_TRUE(changed->records[i].photo.missing) << i;
    }
}

// A photo whose file is younger than the age the project carries (a copy made without its
// times) keeps that age in its record, and the file's own size and time beside it: the trash
// knows the file by them. The others carry their files' own.
TEST(Import, APhotoFoundWithAnotherAgeIsKnownByItsOwnFile) {
    Exported e(ExportMode::Thumbnails);
    World fresh;
    const auto result = import(fresh, e.project);
    ASSERT_TRUE(result) << result.error();
    const auto c = (e.root / "sub" / "c.jpg").string();
    EXPECT_EQ(result->records[2].modified, 1'600'000'000);
    struct stat st {};
    ASSERT_EQ(::stat(c.c_str(), &st), 0);
    EXPECT_EQ(
        result->found_files,
        (std::unordered_map<std::string, RecordedFile>{
            {c, {static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec)}}}));

    const auto answer =
        import_project_command(e.project.string(), std::nullopt, std::nullopt, std::nullopt, fresh.env);
    ASSERT_TRUE(answer) << answer.error();
    std::lock_guard lock(fresh.state.mutex);
    EXPECT_EQ(fresh.state.found_files, result->found_files);
}

// A root that is not a full path would be looked up wherever the program runs: a crafted file
// must not make a photo of a file there.
TEST(Import, ARecordedRootThatIsNoFullPathIsNeverLookedIn) {
    World w;
    write_file(w.dir / "Photos" / "p.jpg", "12345");
    format::Manifest m;
    m.name = "x";
    m.roots = {"Photos"};
    format::Entry entry;
    entry.path = "p.jpg";
    entry.size = 5;
    m.entries.push_back(entry);
    const auto bytes = format::seal_project(m, {}, false, false, std::nullopt);
    write_file(w.dir / "crafted.pelvor", std::string(bytes->begin(), bytes->end()));
    const auto was = fs::current_path();
    fs::current_path(w.dir);
    const auto result = import(w, w.dir / "crafted.pelvor");
    fs::current_path(was);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(counts(*result), (Counts{0, 0, 1, 0, 0}));
}

TEST(Import, FindsPhotosByRelativePathThenBySizeAndContent) {
    Exported e(ExportMode::Project);
    const auto moved = e.move_photos_to("Moved");
    World fresh;
    const auto by_path = import(fresh, e.project, moved);
    ASSERT_TRUE(by_path) << by_path.error();
    EXPECT_EQ(counts(*by_path), (Counts{3, 0, 0, 0, 0}));
    EXPECT_EQ(by_path->roots, std::vector<std::string>{moved.string()});
    EXPECT_EQ(by_path->records[1].photo.path, (moved / "sub" / "b.jpg").string());
    EXPECT_FALSE(by_path->records[1].photo.missing);

    // Renamed: a is found elsewhere by its content, and its file then backs no other entry, so b
    // (gone, of the same content) is missing; c is found by its picture under its new name, and
    // not in a file of another picture of its size at its old place.
    fs::rename(moved / "a.jpg", moved / "renamed.jpg");
    fs::remove(moved / "sub" / "b.jpg");
    fs::rename(moved / "sub" / "c.jpg", moved / "c-renamed.jpg");
    write_file(moved / "other" / "same-size.jpg", "SAME");  // same size, other bytes
    write_file(moved / "sub" / "c.jpg", other_picture_of_size(photo_c().size()));
    const auto relocated = import(fresh, e.project, moved);
    ASSERT_TRUE(relocated) << relocated.error();
    EXPECT_EQ(counts(*relocated), (Counts{2, 2, 1, 0, 0}));
    EXPECT_EQ(relocated->records[0].photo.path, (moved / "renamed.jpg").string());
    EXPECT_TRUE(relocated->records[1].photo.missing);
    EXPECT_EQ(relocated->records[1].photo.path, (e.root / "sub" / "b.jpg").string());
    EXPECT_EQ(relocated->records[2].photo.path, (moved / "c-renamed.jpg").string());

    // A search folder that does not exist finds nothing and still becomes the root.
    const auto nowhere = import(fresh, e.project, fresh.dir / "nowhere");
    EXPECT_EQ(counts(*nowhere), (Counts{0, 0, 3, 0, 0}));
    EXPECT_EQ(nowhere->roots, std::vector<std::string>{(fresh.dir / "nowhere").string()});
}

// A photo proven by its picture was decoded as a scan decodes it, and the review that shows the
// project compares it by the thumbnail a scan makes of it: that thumbnail is kept in the previews,
// the scan's to the byte, so it is not decoded again. A photo proven by its content was never
// decoded, and one whose project carries a thumbnail is compared by that one.
TEST(Import, APhotoDecodedToProveItKeepsTheScansThumbnail) {
    for (const auto mode : {ExportMode::Project, ExportMode::Thumbnails}) {
        Exported e(mode);
        const auto moved = e.move_photos_to("Moved");
        World fresh;
        const auto result = import(fresh, e.project, moved);
        ASSERT_TRUE(result) << result.error();
        const fs::path c = moved / "sub" / "c.jpg";
        const auto kept = fresh.previews() / photo::preview_file_name(c, photo::kThumbKind);
        if (mode == ExportMode::Thumbnails) {
            EXPECT_FALSE(fs::exists(kept));
            continue;
        }
        EXPECT_EQ(tree(fresh.previews()), std::vector<std::string>{kept.filename().string()});
        const auto thumb = photo::measure_photo(c).thumb_jpeg;
        ASSERT_TRUE(thumb);
        EXPECT_EQ(read_file(kept), std::string(thumb->begin(), thumb->end()));
    }
}

// A project written by hand: one entry per photo, under the roots /old/Camera and /old/Phone,
// which are no longer there. A photo without a content hash carries its picture's photo hash and
// size, as a scan records them.
struct HandMade {
    struct Photo {
        std::uint32_t root;
        std::string path, bytes;
        bool hashed;  // whether the scan had given it a content hash
    };

    static fs::path write(const World& w, const std::vector<Photo>& photos,
                          std::vector<std::string> roots = {"/old/Camera", "/old/Phone"}) {
        format::Manifest m;
        m.name = "hand made";
        m.roots = std::move(roots);
        std::map<std::string, format::Entry> measured;  // by bytes: each picture is measured once
        for (const auto& p : photos) {
            format::Entry e;
            if (p.hashed) {
                e.sha = sha_of(p.bytes);
            } else if (const auto known = measured.find(p.bytes); known != measured.end()) {
                e = known->second;
            } else {
                photo::Record r;
                r.photo.path = (w.dir / ("measured" + fs::path(p.path).extension().string())).string();
                write_file(r.photo.path, p.bytes);
                measure_into(r);
                if (r.phash) e.phash = phash_text(*r.phash);
                e.extra = extra_item(r);
                measured.emplace(p.bytes, e);
            }
            e.root = p.root;
            e.path = p.path;
            e.size = p.bytes.size();
            m.entries.push_back(std::move(e));
        }
        const auto bytes = format::seal_project(m, {}, false, false, std::nullopt);
        const fs::path file = w.dir / "hand-made.pelvor";
        write_file(file, std::string(bytes->begin(), bytes->end()));
        return file;
    }
};

TEST(Import, SearchFolderFindsRootFoldersMovedPhotosAndNeverAnotherOne) {
    const std::string bravo = picture_jpeg(11), charlie = picture_jpeg(12);
    const std::vector<HandMade::Photo> photos = {
        {0, "a.jpg", "alpha", true},
        {0, "trip/b.jpg", bravo, false},
        {1, "c.jpg", charlie, false},
        {1, "d.jpg", "delta-1", true},
    };
    struct Case {
        std::string what;
        std::map<std::string, std::string> files;       // below the search folder
        std::vector<std::optional<std::string>> found;  // by entry; none: missing
        Counts counts;
    };
    const std::vector<Case> cases = {
        {"the folder that holds the scanned folders",
         {{"Camera/a.jpg", "alpha"},
          {"Camera/trip/b.jpg", bravo},
          {"Phone/c.jpg", charlie},
          {"Phone/d.jpg", "delta-1"}},
         {"Camera/a.jpg", "Camera/trip/b.jpg", "Phone/c.jpg", "Phone/d.jpg"},
         {4, 0, 0, 0, 0}},
        {"scanned folders further down",
         {{"2023/Camera/a.jpg", "alpha"},
          {"x/y/Camera/trip/b.jpg", bravo},
          {"old/Phone/c.jpg", charlie},
          {"old/Phone/d.jpg", "delta-1"}},
         {"2023/Camera/a.jpg", "x/y/Camera/trip/b.jpg", "old/Phone/c.jpg", "old/Phone/d.jpg"},
         {4, 0, 0, 0, 0}},
        {"moved into other folders and renamed",
         {{"new/a-renamed.jpg", "alpha"},  // by content
          {"sorted/b.jpg", bravo},         // by picture
          {"c-renamed.jpg", charlie},      // by picture, under another name
          {"Phone/d.jpg", "DELTA-1"},      // its place taken by other bytes of its size
          {"kept/d-copy.jpg", "delta-1"}},
         {"new/a-renamed.jpg", "sorted/b.jpg", "c-renamed.jpg", "kept/d-copy.jpg"},
         {4, 4, 0, 0, 0}},
        {"files of the same name and size: only the same photo is taken",
         {{"p2/b.jpg", other_picture_of_size(bravo.size())},
          {"p1/b.jpg", bravo},
          {"two/Phone/c.jpg", other_picture_of_size(charlie.size())},
          {"one/Phone/c.jpg", charlie},
          {"e/d.jpg", "DELTA-1"},
          {"f/d.jpg", "delta-1"}},
         {std::nullopt, "p1/b.jpg", "one/Phone/c.jpg", "f/d.jpg"},
         {3, 2, 1, 0, 0}},
        {"another picture of the same name and size at each place",
         {{"Camera/trip/b.jpg", other_picture_of_size(bravo.size())},
          {"Phone/c.jpg", other_picture_of_size(charlie.size())},
          {"x/Phone/c.jpg", other_picture_of_size(charlie.size(), 98)},
          {"elsewhere/b.jpg", other_picture_of_size(bravo.size(), 97)}},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         {0, 0, 4, 0, 0}},
    };
    for (const auto& c : cases) {
        World w;
        const fs::path search = w.dir / "Library";
        fs::create_directories(search);
        for (const auto& [relative, bytes] : c.files) write_file(search / relative, bytes);
        const auto result = import(w, HandMade::write(w, photos), search);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(counts(*result), c.counts) << c.what;
        ASSERT_EQ(result->records.size(), photos.size());
        for (std::size_t i = 0; i < photos.size(); ++i) {
            const auto& p = result->records[i].photo;
            EXPECT_EQ(p.missing, !c.found[i]) << c.what << ": " << photos[i].path;
            if (c.found[i]) {
                EXPECT_EQ(p.path, (search / *c.found[i]).string()) << c.what;
                EXPECT_TRUE(read_file(p.path) == photos[i].bytes) << c.what;  // never another photo
            }
        }
    }
}

// A project of two scanned folders opened with a search folder that holds one of them: the
// photos of the other are found where they were, proven there as without a search folder (by
// content, or by picture), and that folder is one of the review's again, so an export of the
// review leaves none of them out. A photo the search folder holds anywhere is taken there first.
TEST(Import, APhotoTheSearchFolderDoesNotHoldIsFoundWhereItWas) {
    World w;
    const fs::path camera = w.dir / "Camera", phone = w.dir / "Phone";
    write_file(camera / "a.jpg", "alpha");
    write_file(camera / "trip" / "b.jpg", picture_jpeg(31));
    write_file(camera / "c.jpg", "charlie");
    write_file(phone / "d.jpg", "delta");
    std::vector<photo::Record> records;
    for (const auto& [file, hashed] :
         std::vector<std::pair<fs::path, bool>>{{camera / "a.jpg", true},
                                                {camera / "trip" / "b.jpg", false},
                                                {camera / "c.jpg", true},
                                                {phone / "d.jpg", true}}) {
        records.push_back(
            record_for(file, file, hashed ? std::optional(sha_of(read_file(file))) : std::nullopt));
        if (!hashed) measure_into(records.back());
    }
    const fs::path project = w.dir / "two.pelvor";
    ASSERT_TRUE(export_job(records, {camera.string(), phone.string()}, project.string(), ExportMode::Project,
                           10, "two", std::nullopt));
    // c is also under the search folder, renamed: found there, by its content.
    write_file(phone / "from-camera" / "c-renamed.jpg", "charlie");

    World fresh;
    const auto result = import(fresh, project, phone);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(counts(*result), (Counts{4, 1, 0, 0, 0}));
    std::vector<std::string> paths;
    for (const auto& r : result->records) {
        EXPECT_FALSE(r.photo.missing) << r.photo.path;
        paths.push_back(r.photo.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{
                         (camera / "a.jpg").string(), (camera / "trip" / "b.jpg").string(),
                         (phone / "from-camera" / "c-renamed.jpg").string(), (phone / "d.jpg").string()}));
    EXPECT_EQ(result->roots, (std::vector<std::string>{phone.string(), camera.string()}));
    const auto again = export_job(result->records, result->roots, (fresh.dir / "again.pelvor").string(),
                                  ExportMode::Project, 10, "two", std::nullopt);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->photos, 4u);
    EXPECT_EQ(again->skipped.outside_roots, 0u);

    // Another file at a's place, and b's place holding another picture of its size: not theirs.
    // With no photo found in place, the Camera folder is none of the review's.
    write_file(camera / "a.jpg", "ALPHA");
    write_file(camera / "trip" / "b.jpg", other_picture_of_size(read_file(camera / "trip" / "b.jpg").size()));
    const auto changed = import(fresh, project, phone);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(counts(*changed), (Counts{2, 1, 2, 0, 0}));
    EXPECT_TRUE(changed->records[0].photo.missing);
    EXPECT_TRUE(changed->records[1].photo.missing);
    EXPECT_EQ(changed->roots, std::vector<std::string>{phone.string()});
}

// A photo with no picture to compare (not decoded, as an AVIF file, or of one colour) and no
// content hash is taken only at its own place, and only while it is the file the scan read there:
// of its size and its file age.
TEST(Import, APhotoWithoutAPictureIsTakenOnlyAsTheFileTheScanRead) {
    World w;
    const fs::path root = w.dir / "Photos";
    write_file(root / "a.avif", "avif bytes");
    format::Manifest m;
    m.name = "x";
    m.roots = {root.string()};
    format::Entry entry;
    entry.path = "a.avif";
    entry.size = 10;
    photo::Record r;
    r.photo.name = "a.avif";
    r.modified = 1'650'000'000;
    entry.extra = extra_item(r);
    m.entries.push_back(entry);
    const auto bytes = format::seal_project(m, {}, false, false, std::nullopt);
    write_file(w.dir / "p.pelvor", std::string(bytes->begin(), bytes->end()));
    const auto date = [&](std::int64_t t) {
        const timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (root / "a.avif").c_str(), times, 0), 0);
    };
    date(1'650'000'000);
    EXPECT_EQ(counts(*import(w, w.dir / "p.pelvor")), (Counts{1, 0, 0, 0, 0}));
    EXPECT_EQ(counts(*import(w, w.dir / "p.pelvor", root)), (Counts{1, 0, 0, 0, 0}));  // its relative path
    fs::rename(root / "a.avif", root / "b.avif");
    EXPECT_EQ(counts(*import(w, w.dir / "p.pelvor", root)), (Counts{0, 0, 1, 0, 0}));  // never by a search
    fs::rename(root / "b.avif", root / "a.avif");
    date(1'650'000'001);
    EXPECT_EQ(counts(*import(w, w.dir / "p.pelvor")), (Counts{0, 0, 1, 0, 0}));
}

// Many photos of one size, all renamed: each candidate is read once, not once for every entry it
// is compared with, and each entry still finds its own file; by content (hundreds of photos with
// a content hash) as by picture (photos without one, uncompressed files of one camera).
TEST(Import, EachCandidateIsReadOnceWhateverTheNumberOfEntries) {
    struct Case {
        int photos;
        bool hashed;
        std::string extension;
        std::uint64_t ImportProbe::*read;
    };
    for (const auto& c :
         {Case{400, true, ".jpg", &ImportProbe::hashed}, Case{6, false, ".bmp", &ImportProbe::decoded}}) {
        World w;
        const fs::path search = w.dir / "Library";
        std::vector<HandMade::Photo> photos;
        for (int i = 0; i < c.photos; ++i) {
            photo::Picture p;
            p.width = 40, p.height = 30, p.layout = photo::PixelLayout::RGB;
            for (std::uint32_t y = 0; y < p.height; ++y)
                for (std::uint32_t x = 0; x < p.width; ++x)
                    p.px8.insert(p.px8.end(),
                                 {std::uint8_t(x * 6 + i * 40), std::uint8_t(y * 8 * (i % 3 + 1)),
                                  std::uint8_t(((x / 5 + y / 4 + i) % 2) * 200)});
            char text[24];
            std::snprintf(text, sizeof text, "photo %09d", i);
            std::string bytes = text;
            if (!c.hashed) {
                const auto pixels = bmp(p);
                bytes.assign(pixels.begin(), pixels.end());
            }
            photos.push_back({0, "p" + std::to_string(i) + c.extension, bytes, c.hashed});
            write_file(search / ("renamed-" + std::to_string(c.photos - i) + c.extension), bytes);
        }
        const fs::path project = HandMade::write(w, photos);
        ImportProbe probe;
        fs::create_directories(w.previews());
        ImportFolders folders = w.import_folders();
        folders.search = search;
        const auto result = import_job(project, std::nullopt, std::move(folders), &probe);
        ASSERT_TRUE(result) << result.error();
        const auto n = static_cast<std::uint64_t>(c.photos);
        EXPECT_EQ(counts(*result), (Counts{n, n, 0, 0, 0})) << c.extension;
        EXPECT_EQ(probe.*c.read, n) << c.extension;
        for (int i = 0; i < c.photos; ++i)
            EXPECT_EQ(result->records[i].photo.path,
                      (search / ("renamed-" + std::to_string(c.photos - i) + c.extension)).string());
    }
}

// One file is one photo whatever the paths that reach it: a root and a link to it, or a root spelt
// a thousand ways, give one present record, and its picture is decoded once. Every spelling of a
// root names the photo in one form.
TEST(Import, OneFileIsOnePhotoWhateverThePathsThatReachIt) {
    const std::string picture = picture_jpeg(21);
    struct Case {
        std::string what;
        std::vector<std::string> roots;  // below the library, which holds trip/ and link -> trip
        bool search;                     // the library is the search folder; else the roots are full paths
    };
    std::vector<std::string> spelt{"trip"}, dotted{"trip"};
    for (int i = 1; i < 1000; ++i) {
        spelt.push_back(i % 2 ? "./" + spelt.back() : spelt.back() + "/");
        dotted.push_back("." + std::string(i % 3 ? "/" : "//") + dotted.back());
    }
    const std::vector<Case> cases = {
        {"a folder and a link to it", {"trip", "link"}, false},
        {"a thousand spellings of a full path", spelt, false},
        {"a thousand spellings of a relative root, found under the search folder", dotted, true},
    };
    for (const auto& c : cases) {
        World w;
        const fs::path library = w.dir / "Library";
        write_file(library / "trip" / "a.jpg", picture);
        write_file(library / "trip" / "b.jpg", "bravo");
        fs::create_directory_symlink(library / "trip", library / "link");
        std::vector<std::string> roots;
        std::vector<HandMade::Photo> photos;
        for (std::uint32_t i = 0; i < c.roots.size(); ++i) {
            roots.push_back(c.search ? c.roots[i] : library.string() + "/" + c.roots[i]);
            photos.push_back({i, "a.jpg", picture, false});
            photos.push_back({i, "b.jpg", "bravo", true});
        }
        const fs::path project = HandMade::write(w, photos, roots);
        ImportProbe probe;
        ImportFolders folders = w.import_folders();
        if (c.search) folders.search = library;
        fs::create_directories(w.previews());
        const auto result = import_job(project, std::nullopt, std::move(folders), &probe);
        ASSERT_TRUE(result) << result.error();
        const auto n = static_cast<std::uint64_t>(c.roots.size());
        EXPECT_EQ(counts(*result), (Counts{2, 0, 2 * n - 2, 0, 0})) << c.what;
        EXPECT_EQ(probe.decoded, 1u) << c.what;
        EXPECT_EQ(probe.hashed, 1u) << c.what;
        ASSERT_EQ(result->records.size(), 2 * n);
        EXPECT_FALSE(result->records[0].photo.missing) << c.what;
        EXPECT_FALSE(result->records[1].photo.missing) << c.what;
        if (n == 2) continue;
        // Every spelling gives one form, and the roots are each given once.
        for (std::size_t i = 0; i < result->records.size(); ++i) {
            const auto& p = result->records[i].photo;
            const bool in_library = !c.search || i < 2;
            EXPECT_EQ(p.path, in_library ? (library / "trip" / p.name).string() : "trip/" + p.name)
                << c.what << i;
        }
        if (!c.search) {
            EXPECT_EQ(result->roots, std::vector<std::string>{(library / "trip").string()});
        }
    }
}

TEST(Import, RestoresOriginalsWithoutReplacingAnything) {
    Exported e(ExportMode::Originals);
    World fresh;
    const auto restore = fresh.dir / "restore";
    write_file(restore / "sub" / "b.jpg", "a different photo already here");

    const auto first = import(fresh, e.project, std::nullopt, restore);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(counts(*first), (Counts{3, 0, 0, 3, 0}));
    EXPECT_EQ(first->roots, std::vector<std::string>{restore.string()});
    EXPECT_EQ(read_file(restore / "a.jpg"), "same");
    EXPECT_EQ(read_file(restore / "sub" / "b.jpg"), "a different photo already here");
    EXPECT_EQ(read_file(restore / "sub" / "b (2).jpg"), "same");
    EXPECT_EQ(read_file(restore / "sub" / "c.jpg"), photo_c());
    EXPECT_EQ(first->records[1].photo.path, (restore / "sub" / "b (2).jpg").string());
    EXPECT_EQ(first->records[2].photo.path, (restore / "sub" / "c.jpg").string());
    EXPECT_EQ(tree(restore),
              (std::vector<std::string>{"a.jpg", "sub/", "sub/b (2).jpg", "sub/b.jpg", "sub/c.jpg"}));

    const auto second = import(fresh, e.project, std::nullopt, restore);
    EXPECT_EQ(counts(*second), (Counts{3, 0, 0, 0, 3}));

    // Without a restore folder of its own the project goes below "imported", by its slug.
    World other;
    const auto by_default = import(other, e.project);
    EXPECT_EQ(counts(*by_default), (Counts{3, 0, 0, 3, 0}));
    EXPECT_EQ(read_file(other.imported() / "summer-trip" / "sub" / "c.jpg"), photo_c());
    // A restored original keeps the age its file had when it was exported.
    struct stat st {};
    ASSERT_EQ(::stat((other.imported() / "summer-trip" / "sub" / "c.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(by_default->records[2].modified, 1'600'000'000);
}

TEST(Import, NothingIsCreatedThroughALinkOrFromAnUnsafeName) {
    Exported e(ExportMode::Originals);
    World fresh;
    const auto restore = fresh.dir / "restore";
    const auto outside = fresh.dir / "outside";
    fs::create_directories(restore);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, restore / "sub");

    const auto result = import(fresh, e.project, std::nullopt, restore);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(fs::is_empty(outside));
    // sub/b.jpg and sub/c.jpg could not be written, and the answer says why; they are found where
    // they were exported from.
    EXPECT_EQ(counts(*result), (Counts{3, 0, 0, 1, 0}));
    const std::string through_link = "could not create its folder: " + util::system_error_text(ENOTDIR);
    EXPECT_EQ(result->not_restored,
              (std::vector<NotRestored>{{"sub/b.jpg", through_link, "folder_blocked"},
                                        {"sub/c.jpg", through_link, "folder_blocked"}}));
    EXPECT_EQ(result->records[2].photo.path, (e.root / "sub" / "c.jpg").string());
    EXPECT_EQ(tree(restore), (std::vector<std::string>{"a.jpg", "sub/"}));  // the link, untouched

    // A hand-made file whose content hash is a path: the thumbnail is named by its bytes instead.
    format::Manifest m;
    m.name = "x";
    m.roots = {"/r"};
    format::Entry entry;
    entry.path = "p.jpg";
    entry.size = 5;
    entry.sha = "../../outside/evil";
    entry.thumbnail = 0;
    m.entries.push_back(entry);
    const std::vector<std::vector<std::uint8_t>> blobs = {{'t', 'h', 'u', 'm', 'b'}};
    const auto bytes = format::seal_project(m, blobs, true, false, std::nullopt);
    write_file(fresh.dir / "crafted.pelvor", std::string(bytes->begin(), bytes->end()));
    const auto crafted = import(fresh, fresh.dir / "crafted.pelvor");
    ASSERT_TRUE(crafted) << crafted.error();
    EXPECT_EQ(crafted->records[0].photo.thumb,
              (fresh.previews() / ("imported-thumb-" + sha_of("thumb") + ".bin")).string());
    EXPECT_EQ(crafted->records[0].sha, "../../outside/evil");
    EXPECT_TRUE(fs::is_empty(outside));
}

// Hands out a small file's bytes, with one byte changed once the header and the first pass
// have each read to the end: a plain file rewritten between the passes.
class ChangingSource final : public format::ByteSource {
public:
    ChangingSource(std::vector<std::uint8_t> bytes, std::uint64_t at) : bytes_(std::move(bytes)), at_(at) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::expected<std::size_t, std::string> read_at(std::uint64_t offset,
                                                    std::span<std::uint8_t> out) override {
        if (reads_to_end_ == 2) bytes_[at_] ^= 0xFF;
        if (offset + out.size() >= bytes_.size()) ++reads_to_end_;
        return format::MemorySource(bytes_).read_at(offset, out);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t at_;
    int reads_to_end_ = 0;
};

TEST(Import, BytesChangedBetweenThePassesLeaveNoFileBehind) {
    Exported e(ExportMode::Originals);
    World fresh;
    const auto restore = fresh.dir / "restore";
    fs::create_directories(fresh.previews());
    const std::string file = read_file(e.project);
    ChangingSource source({file.begin(), file.end()}, file.size() - 2);  // inside the last blob
    auto stream = format::ProjectStream::open(source, std::nullopt);
    ASSERT_TRUE(stream);
    ImportFolders folders = fresh.import_folders();
    folders.restore = restore;
    const auto result = resolve_entries(*stream, source, folders);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the file is damaged and cannot be trusted");
    EXPECT_EQ(tree(restore), std::vector<std::string>{"sub/"});  // a folder, and no file at all
    EXPECT_TRUE(fs::is_empty(fresh.previews()));
}

TEST(Import, WrongPasswordChangesNothing) {
    Exported e(ExportMode::Originals, "secret");
    World fresh;
    photo::Record before;
    before.photo.path = "/before.jpg";
    {
        std::lock_guard lock(fresh.state.mutex);
        fresh.state.records = {before};
        fresh.state.roots = {"/"};
        fresh.state.trash_batches["1"] = {before};
    }
    for (std::optional<std::string> password :
         {std::optional<std::string>("wrong"), std::optional<std::string>()}) {
        std::optional<util::Secret> secret;
        if (password) secret.emplace(*password);
        const auto answer = import_project_command(e.project.string(), std::move(secret), std::nullopt,
                                                   std::nullopt, fresh.env);
        ASSERT_FALSE(answer);
        EXPECT_NE(answer.error().find("password"), std::string::npos) << answer.error();
    }
    EXPECT_FALSE(fs::exists(fresh.imported()));
    {
        std::lock_guard lock(fresh.state.mutex);
        EXPECT_EQ(fresh.state.records, std::vector<photo::Record>{before});
        EXPECT_EQ(fresh.state.trash_batches.size(), 1u);
    }

    const auto answer = import_project_command(e.project.string(), util::Secret("secret"), std::nullopt,
                                               std::nullopt, fresh.env);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(
        *answer,
        json::parse(R"({"name":"Summer Trip","photos":3,"resolved":3,"relocated":0,"missing":0,)"
                    R"("restored":3,"kept_existing":0,"written_beside":[],"same_name":[],"not_restored":[],)"
                    R"("encrypted":true,"unreadable":{"files":0,"relocated":0,"missing":0,"restored":0}})"));
    std::lock_guard lock(fresh.state.mutex);
    EXPECT_EQ(fresh.state.records.size(), 3u);
    EXPECT_EQ(fresh.state.roots, std::vector<std::string>{(fresh.imported() / "summer-trip").string()});
    EXPECT_TRUE(fresh.state.trash_batches.empty());
}

TEST(Import, RestoreFolderThatCannotBeMadeIsTheOnlyError) {
    Exported e(ExportMode::Originals);
    World fresh;
    write_file(fresh.dir / "file", "x");
    const auto result = import(fresh, e.project, std::nullopt, fresh.dir / "file" / "restore");
    EXPECT_EQ(result.error(), "could not create " + (fresh.dir / "file" / "restore").string() +
                                  ": Not a directory (os error 20)");
    EXPECT_TRUE(fs::is_empty(fresh.previews()));

    // Without originals the restore folder is never made.
    Exported plain(ExportMode::Thumbnails);
    ASSERT_TRUE(import(fresh, plain.project, std::nullopt, fresh.dir / "unused"));
    EXPECT_FALSE(fs::exists(fresh.dir / "unused"));
    EXPECT_FALSE(fs::exists(fresh.imported()));

    EXPECT_EQ(import(fresh, fresh.dir / "absent.pelvor").error(),
              "could not open the file: No such file or directory (os error 2)");
}

// Whatever step of restoring fails, that file is not written and the import goes on, as for any
// failed write, with the file and the reason in its answer; a full disk ends the import with no
// photo written. Nothing half written stands under a photo's name and no temporary file is left.
// Those that a killed import left go with the next import that writes there.
TEST(Import, AFailureAtAnyStepOfRestoringIsToldAndLeavesNoPartialFile) {
    Exported e(ExportMode::Originals);
    const std::map<std::string, std::string> photos{
        {"a.jpg", "same"}, {"sub/b.jpg", "same"}, {"sub/c.jpg", photo_c()}};
    {
        World w;
        const std::string stale = test::stale_temporary_name();
        write_file(w.dir / "restore" / "sub" / stale, "half a photo");
        write_file(w.previews() / stale, "half a thumbnail");
        ASSERT_TRUE(import(w, e.project, std::nullopt, w.dir / "restore"));
        EXPECT_EQ(tree(w.dir / "restore"),
                  (std::vector<std::string>{"a.jpg", "sub/", "sub/b.jpg", "sub/c.jpg"}));
    }
    std::size_t steps = 0;
    {
        World w;
        test::StepRecorder recorder;
        ASSERT_TRUE(import(w, e.project, std::nullopt, w.dir / "restore"));
        steps = recorder.count();
    }
    ASSERT_GE(steps, 10u);
    bool told = false, full = false;
    for (const int code : {EIO, ENOSPC})
        for (std::size_t n = 1; n <= steps; ++n) {
            World w;
            const auto restore = w.dir / "restore";
            auto failed = std::make_shared<test::SeenStep>();
            util::ScopedFileFaults faults(test::fail_nth_step(n, code, failed));
            const auto result = import(w, e.project, std::nullopt, restore);
            const auto where = std::to_string(n) + " " + std::string(util::file_step_name(failed->step)) +
                               " " + failed->path.string() + ": " + util::system_error_text(code);
            EXPECT_TRUE(test::temporaries_below(w.dir).empty()) << where;
            if (!result) {
                // The restore folder itself, before anything is written; or a disk too full for the
                // originals, which writes none of them.
                const bool no_space = result.error() == std::string(kNoSpaceForOriginals) + restore.string() +
                                                            ": " + util::system_error_text(ENOSPC);
                EXPECT_TRUE(result.error() == "could not create " + restore.string() + ": " +
                                                  util::system_error_text(code) ||
                            (code == ENOSPC && no_space))
                    << where << ": " << result.error();
                full = full || no_space;
                for (const auto& [relative, bytes] : photos)
                    EXPECT_FALSE(fs::exists(restore / relative)) << where;
                EXPECT_TRUE(fs::is_empty(w.previews())) << where;
                continue;
            }
            std::uint64_t present = 0;
            for (const auto& [relative, bytes] : photos) {
                const auto listed = std::find_if(result->not_restored.begin(), result->not_restored.end(),
                                                 [&](const NotRestored& n) { return n.path == relative; });
                if (!fs::exists(restore / relative)) {
                    ASSERT_NE(listed, result->not_restored.end())
                        << where << ": " << relative << " is not told";
                    EXPECT_TRUE(listed->reason.ends_with(": " + util::system_error_text(code)))
                        << listed->reason;
                    told = true;
                    continue;
                }
                ++present;
                EXPECT_EQ(read_file(restore / relative), bytes) << where;
                EXPECT_EQ(listed, result->not_restored.end()) << where << ": " << relative;
            }
            EXPECT_EQ(result->restored, present) << where;
            EXPECT_EQ(result->not_restored.size(), photos.size() - present) << where;
        }
    EXPECT_TRUE(told) << "no failure fell on an original";
    EXPECT_TRUE(full) << "no full disk fell on an original";
}

// A name a disk does not allow is told as such, never as a right to write that is missing: a FAT
// card refuses "?" and ":" in names, with EINVAL through the kernel and EPERM through FUSE.
TEST(Import, ANameTheDiskDoesNotAllowIsToldAsSuch) {
    World w;
    const fs::path root = w.dir / "Photos";
    write_file(w.dir / "thumb", "thumbnail");
    std::vector<photo::Record> records;
    for (const auto* name : {"what?.jpg", "odd:folder/c.jpg", "ok.jpg"}) {
        write_file(root / name, std::string("the bytes of ") + name);
        records.push_back(record_for(root / name, w.dir / "thumb", sha_of(read_file(root / name))));
    }
    const fs::path project = w.dir / "odd.pelvor";
    ASSERT_TRUE(export_job(records, {root.string()}, project.string(), ExportMode::Originals, 10, "Odd",
                           std::nullopt));
    const auto kinds = [](const ImportedProject& result) {
        std::map<std::string, std::string> out;
        for (const auto& n : result.not_restored) out[n.path] = n.kind;
        return out;
    };
    const std::map<std::string, std::string> refused{{"odd:folder/c.jpg", "name_refused"},
                                                     {"what?.jpg", "name_refused"}};
    {
        World fresh;
        util::ScopedFileFaults faults([](const util::FileAction& a) {
            const bool naming =
                (a.step == util::FileStep::Rename && a.target) || a.step == util::FileStep::MakeFolder;
            const auto name = (a.target ? *a.target : a.path).filename().string();
            return naming && name.find_first_of("?:") != std::string::npos ? EINVAL : 0;
        });
        const auto result = import(fresh, project, std::nullopt, fresh.dir / "restore");
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(kinds(*result), refused);
        EXPECT_EQ(result->restored, 1u);
    }
    test::FatCard card;
    if (!card.path()) GTEST_SKIP() << card.why_not();
    World fresh;
    const auto result = import(fresh, project, std::nullopt, *card.path() / "restore");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(kinds(*result), refused);
    EXPECT_EQ(read_file(*card.path() / "restore" / "ok.jpg"), "the bytes of ok.jpg");
}

// Originals that do not fit on the restore folder's disk: the import fails, saying so, and leaves
// neither a photo nor a temporary file there; the scan it was to replace stays.
TEST(Import, ARestoreOntoAFullDiskFailsAndWritesNothing) {
    SmallFileSystem small("1m");
    if (!small.mounted())
        GTEST_SKIP() << "a small file system cannot be mounted here: " << std::strerror(errno);
    World w;
    const fs::path root = w.dir / "Photos";
    write_file(root / "small.jpg", std::string(200 * 1024, 's'));  // fits
    write_file(root / "sub" / "large.jpg", std::string(2 * 1024 * 1024, 'l'));
    write_file(w.dir / "thumb", "thumbnail");
    std::vector<photo::Record> records;
    for (const auto* name : {"small.jpg", "sub/large.jpg"})
        records.push_back(record_for(root / name, w.dir / "thumb", sha_of(read_file(root / name))));
    const fs::path project = w.dir / "big.pelvor";
    ASSERT_TRUE(export_job(records, {root.string()}, project.string(), ExportMode::Originals, 10, "Big",
                           std::nullopt));
    photo::Record before;
    before.photo.path = "/before.jpg";
    w.state.records = {before};

    const fs::path restore = small.path() / "restore";
    const auto answer =
        import_project_command(project.string(), std::nullopt, std::nullopt, restore.string(), w.env);
    ASSERT_FALSE(answer) << answer->dump();
    EXPECT_EQ(answer.error(),
              std::string(kNoSpaceForOriginals) + restore.string() + ": " + util::system_error_text(ENOSPC));
    EXPECT_EQ(tree(small.path()), (std::vector<std::string>{"restore/", "restore/sub/"}));
    EXPECT_TRUE(test::temporaries_below(w.dir).empty());
    EXPECT_EQ(w.state.records, std::vector<photo::Record>{before});
}

// Restored originals are held, locked, under their temporary names until each takes its own: no
// other process's sweep can take one for a file that a killed import left.
TEST(Import, RestoredOriginalsAreLockedUntilTheyAreInPlace) {
    Exported e(ExportMode::Originals);
    World w;
    const auto restore = w.dir / "restore";
    std::size_t seen = 0, unlocked = 0;
    {
        // At each original's rename, every other one still waiting is looked at as a sweep would.
        util::ScopedFileFaults faults([&](const util::FileAction& a) {
            if (a.step != util::FileStep::Rename || !a.target ||
                !a.path.string().starts_with(restore.string()))
                return 0;
            for (const auto& temp : test::temporaries_below(restore)) {
                if (temp == a.path) continue;
                ++seen;
                const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) ++unlocked;
                if (fd >= 0) ::close(fd);
            }
            return 0;
        });
        const auto result = import(w, e.project, std::nullopt, restore);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->restored, 3u);
    }
    EXPECT_EQ(seen, 3u);  // two waiting at the first rename, one at the second
    EXPECT_EQ(unlocked, 0u);
}

// The age a project carries for a restored original is given to its file only when the file
// system holds it as it is; the record says the file's own age, so that a crafted age never
// ranks a photo oldest of its copies.
TEST(Import, ACarriedAgeBeyondTheFileSystemIsNotGiven) {
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t started = now();
    for (const std::int64_t carried :
         {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
          std::int64_t{-1}, std::int64_t{1'600'000'000}}) {
        World w;
        format::Manifest m;
        m.name = "aged";
        m.roots = {"/gone"};
        format::Entry entry;
        entry.path = "p.jpg";
        entry.size = 5;
        entry.sha = sha_of("photo");
        entry.original = 0;
        photo::Record r;
        r.modified = carried;
        entry.extra = extra_item(r);
        m.entries.push_back(entry);
        const std::vector<std::vector<std::uint8_t>> blobs = {{'p', 'h', 'o', 't', 'o'}};
        const auto bytes = format::seal_project(m, blobs, false, true, std::nullopt);
        write_file(w.dir / "aged.pelvor", std::string(bytes->begin(), bytes->end()));
        const auto result = import(w, w.dir / "aged.pelvor", std::nullopt, w.dir / "restore");
        ASSERT_TRUE(result) << result.error();
        ASSERT_EQ(result->restored, 1u) << carried;
        const std::int64_t finished = now();
        struct stat st {};
        ASSERT_EQ(::stat((w.dir / "restore" / "p.jpg").c_str(), &st), 0);
        // As carried, or the time it was written: never clamped to the file system's first or last
        // second.
        EXPECT_TRUE(st.st_mtim.tv_sec == carried ||
                    (st.st_mtim.tv_sec >= started && st.st_mtim.tv_sec <= finished))
            << carried << " gave " << st.st_mtim.tv_sec;
        if (carried == 1'600'000'000) {
            EXPECT_EQ(st.st_mtim.tv_sec, carried);
        }
        if (carried < 0) {
            EXPECT_GE(st.st_mtim.tv_sec, started) << carried;
        }
        EXPECT_EQ(result->records[0].modified, std::optional<std::int64_t>(st.st_mtim.tv_sec)) << carried;
    }
}

// Each restored original is held open until it is in place; a project with more of them than the
// process may open at first still restores them all.
TEST(Import, MoreOriginalsThanTheProcessMayOpenAtFirst) {
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    constexpr int kPhotos = 120;
    if (was.rlim_max < kPhotos * 2 + 1100) GTEST_SKIP() << "the hard limit on open files is too low";
    World w;
    format::Manifest m;
    m.name = "many";
    m.roots = {"/gone"};
    std::vector<std::vector<std::uint8_t>> blobs;
    for (int i = 0; i < kPhotos; ++i) {
        const std::string text = "photo " + std::to_string(i);
        format::Entry entry;
        entry.path = "d" + std::to_string(i % 7) + "/p" + std::to_string(i) + ".jpg";
        entry.size = text.size();
        entry.sha = sha_of(text);
        entry.original = static_cast<std::uint32_t>(blobs.size());
        blobs.emplace_back(text.begin(), text.end());
        m.entries.push_back(entry);
    }
    const auto bytes = format::seal_project(m, blobs, false, true, std::nullopt);
    write_file(w.dir / "many.pelvor", std::string(bytes->begin(), bytes->end()));
    rlimit few = was;
    few.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    const auto result = import(w, w.dir / "many.pelvor", std::nullopt, w.dir / "restore");
    ::setrlimit(RLIMIT_NOFILE, &was);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->restored, std::uint64_t{kPhotos});
    EXPECT_EQ(result->not_restored, std::vector<NotRestored>{});
}

}  // namespace
}  // namespace pelvor::portable
