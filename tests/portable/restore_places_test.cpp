// Originals restored into a folder where something already has a photo's name: a file that holds
// the photo's very bytes is the photo; anything else (another picture, a text file, a folder) is
// left exactly as it is, and the photo is written beside it under a name of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>

#include "portable/export_project.hpp"
#include "portable/import_project.hpp"
#include "portable/import_staging.hpp"
#include "portable_fixture.hpp"
#include "util/injected_faults.hpp"

namespace pelvor::portable {
namespace {

using namespace testing;

// Modification time of a name, to the nanosecond, without following a link.
std::pair<std::int64_t, std::int64_t> mtime_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

void make_old(const fs::path& p) {
    const timespec times[2] = {{1'400'000'000, 0}, {1'400'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// A review of photos at these relative paths, with these bytes, saved with its originals.
struct Saved {
    World world;
    fs::path root = world.dir / "Photos";
    fs::path project = world.dir / "trip.pelvor";

    explicit Saved(const std::map<std::string, std::string>& photos) {
        std::vector<photo::Record> records;
        for (const auto& [relative, bytes] : photos) {
            write_file(root / relative, bytes);
            const auto thumb = world.dir / "thumbs" / (std::to_string(records.size()) + ".jpg");
            write_file(thumb, "thumbnail of " + relative);
            records.push_back(record_for(root / relative, thumb, sha_of(bytes)));
        }
        const auto done = export_job(records, {root.string()}, project.string(), ExportMode::Originals, 10,
                                     "Trip", std::nullopt);
        EXPECT_TRUE(done) << (done ? "" : done.error());
    }
};

json import_into(World& w, const fs::path& project, const fs::path& restore) {
    fs::create_directories(w.previews());
    const auto answer =
        import_project_command(project.string(), std::nullopt, std::nullopt, restore.string(), w.env);
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    return answer.value_or(json());
}

std::vector<std::string> record_paths(World& w) {
    std::lock_guard lock(w.state.mutex);
    std::vector<std::string> out;
    for (const auto& r : w.state.records) out.push_back(r.photo.path);
    return out;
}

TEST(RestorePlaces, WhatStandsAtAPhotosNameStaysAndThePhotoIsWrittenBesideIt) {
    const std::string p5 = picture_jpeg(1), p6 = picture_jpeg(2), p7 = picture_jpeg(3);
    const Saved saved({{"camera/IMG_0005.jpg", p5}, {"camera/IMG_0006.jpg", p6}, {"notes/IMG_0007.jpg", p7}});

    // Another picture, a text file of the photo's very size, and a folder with a file in it.
    World w;
    const auto restore = w.dir / "restore";
    const std::string other = picture_jpeg(9);
    const std::string text(p6.size(), 't');
    write_file(restore / "camera" / "IMG_0005.jpg", other);
    write_file(restore / "camera" / "IMG_0006.jpg", text);
    write_file(restore / "notes" / "IMG_0007.jpg" / "inside.txt", "mine");
    const std::vector<fs::path> strangers{restore / "camera" / "IMG_0005.jpg",
                                          restore / "camera" / "IMG_0006.jpg",
                                          restore / "notes" / "IMG_0007.jpg"};
    for (const auto& s : strangers) make_old(s);
    make_old(restore / "notes" / "IMG_0007.jpg" / "inside.txt");

    const std::vector<fs::path> beside{restore / "camera" / "IMG_0005 (2).jpg",
                                       restore / "camera" / "IMG_0006 (2).jpg",
                                       restore / "notes" / "IMG_0007 (2).jpg"};
    json listed = json::array();
    for (std::size_t i = 0; i < 3; ++i)
        listed.push_back({{"existing", strangers[i].string()}, {"written", beside[i].string()}});

    json first = import_into(w, saved.project, restore);
    EXPECT_EQ(first["resolved"], 3);
    EXPECT_EQ(first["restored"], 3);
    EXPECT_EQ(first["kept_existing"], 0);
    EXPECT_EQ(first["missing"], 0);
    EXPECT_EQ(first["written_beside"], listed);
    EXPECT_EQ(first["not_restored"], json::array());

    // Untouched, to their times; the photos beside them hold their own bytes.
    EXPECT_TRUE(read_file(strangers[0]) == other);
    EXPECT_TRUE(read_file(strangers[1]) == text);
    EXPECT_EQ(read_file(strangers[2] / "inside.txt"), "mine");
    for (const auto& s : strangers)
        EXPECT_EQ(mtime_of(s), std::make_pair(std::int64_t{1'400'000'000}, std::int64_t{0})) << s;
    EXPECT_TRUE(read_file(beside[0]) == p5);
    EXPECT_TRUE(read_file(beside[1]) == p6);
    EXPECT_TRUE(read_file(beside[2]) == p7);
    const std::vector<std::string> after_first = tree(restore);
    EXPECT_EQ(after_first,
              (std::vector<std::string>{"camera/", "camera/IMG_0005 (2).jpg", "camera/IMG_0005.jpg",
                                        "camera/IMG_0006 (2).jpg", "camera/IMG_0006.jpg", "notes/",
                                        "notes/IMG_0007 (2).jpg", "notes/IMG_0007.jpg/",
                                        "notes/IMG_0007.jpg/inside.txt"}));

    // Every record names the photo's own file, by its own name.
    const std::vector<std::string> paths{beside[0].string(), beside[1].string(), beside[2].string()};
    EXPECT_EQ(record_paths(w), paths);
    {
        std::lock_guard lock(w.state.mutex);
        EXPECT_EQ(w.state.records[0].photo.name, "IMG_0005 (2).jpg");
    }

    // Opened there once more: the photos are found where the first import wrote them, and
    // nothing new is written.
    json second = import_into(w, saved.project, restore);
    EXPECT_EQ(second["restored"], 0);
    EXPECT_EQ(second["kept_existing"], 3);
    EXPECT_EQ(second["written_beside"], json::array());
    EXPECT_EQ(tree(restore), after_first);
    EXPECT_EQ(record_paths(w), paths);
    for (const auto& s : strangers)
        EXPECT_EQ(mtime_of(s), std::make_pair(std::int64_t{1'400'000'000}, std::int64_t{0})) << s;
}

// A file of the photo's size is compared with it byte for byte as the project file is read, in
// pieces: it is the photo only when every byte agrees.
TEST(RestorePlaces, OnlyAFileOfTheVeryBytesIsThePhoto) {
    constexpr std::size_t kSize = (5u << 20) / 2;  // longer than one piece of the read
    const auto photo = [&](char seed) {
        std::string bytes(kSize, '\0');
        for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) % 251);
        return bytes;
    };
    const auto changed_at = [](std::string bytes, std::size_t at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
        return bytes;
    };
    struct Case {
        std::string name;
        std::string photo;
        std::string there;
        bool kept;
    };
    const std::vector<Case> cases{
        {"equal.jpg", photo(1), photo(1), true},
        {"first-byte.jpg", photo(2), changed_at(photo(2), 0), false},
        {"second-piece.jpg", photo(3), changed_at(photo(3), (3u << 20) / 2), false},
        {"last-byte.jpg", photo(4), changed_at(photo(4), kSize - 1), false},
        {"longer.jpg", photo(5), photo(5) + "x", false},
    };
    std::map<std::string, std::string> photos;
    for (const auto& c : cases) photos[c.name] = c.photo;
    const Saved saved(photos);

    World w;
    const auto restore = w.dir / "restore";
    for (const auto& c : cases) write_file(restore / c.name, c.there);
    json answer = import_into(w, saved.project, restore);
    EXPECT_EQ(answer["kept_existing"], 1);
    EXPECT_EQ(answer["restored"], cases.size() - 1);
    for (const auto& c : cases) {
        EXPECT_TRUE(read_file(restore / c.name) == c.there) << c.name;
        const auto stem = c.name.substr(0, c.name.size() - 4);
        if (c.kept)
            EXPECT_FALSE(fs::exists(restore / (stem + " (2).jpg"))) << c.name;
        else
            EXPECT_TRUE(read_file(restore / (stem + " (2).jpg")) == c.photo) << c.name;
    }
    EXPECT_TRUE(test::temporaries_below(restore).empty());
}

TEST(RestorePlaces, NamesBesideKeepTheExtension) {
    const std::vector<std::tuple<std::string, unsigned, std::string>> cases{
        {"camera/IMG_0005.jpg", 1, "camera/IMG_0005.jpg"},
        {"camera/IMG_0005.jpg", 2, "camera/IMG_0005 (2).jpg"},
        {"IMG.JPG", 12, "IMG (12).JPG"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"no-extension", 2, "no-extension (2)"},
        {"dotted.folder/.hidden", 2, "dotted.folder/.hidden (2)"},
    };
    for (const auto& [relative, n, expected] : cases)
        EXPECT_EQ(beside_name(relative, n), expected) << relative;
}

// Two scanned folders each with a photo of one relative name: both are written, one beside the
// other, whether they hold the same bytes or not, and said to share a name rather than to have
// met something else there; opened again, each finds its own.
TEST(RestorePlaces, PhotosOfOneNameFromTwoFoldersEachGetAFile) {
    World w;
    const auto a = w.dir / "A", b = w.dir / "B";
    const std::string same = picture_jpeg(4), one = picture_jpeg(5), other = picture_jpeg(6);
    write_file(a / "x.jpg", same);
    write_file(b / "x.jpg", same);
    write_file(a / "y.jpg", one);
    write_file(b / "y.jpg", other);
    write_file(w.dir / "thumb", "t");
    std::vector<photo::Record> records;
    for (const auto& file : {a / "x.jpg", b / "x.jpg", a / "y.jpg", b / "y.jpg"})
        records.push_back(record_for(file, w.dir / "thumb", sha_of(read_file(file))));
    const auto project = w.dir / "two.pelvor";
    ASSERT_TRUE(export_job(records, {a.string(), b.string()}, project.string(), ExportMode::Originals, 10,
                           "Two", std::nullopt));

    World fresh;
    const auto restore = fresh.dir / "restore";
    json first = import_into(fresh, project, restore);
    EXPECT_EQ(first["restored"], 4);
    EXPECT_EQ(first["missing"], 0);
    const std::vector<std::string> paths{(restore / "x.jpg").string(), (restore / "x (2).jpg").string(),
                                         (restore / "y.jpg").string(), (restore / "y (2).jpg").string()};
    EXPECT_EQ(record_paths(fresh), paths);
    EXPECT_TRUE(read_file(restore / "y.jpg") == one);
    EXPECT_TRUE(read_file(restore / "y (2).jpg") == other);
    EXPECT_EQ(first["written_beside"], json::array());
    EXPECT_EQ(first["same_name"], (json{{{"existing", paths[0]}, {"written", paths[1]}},
                                        {{"existing", paths[2]}, {"written", paths[3]}}}));

    json second = import_into(fresh, project, restore);
    EXPECT_EQ(second["kept_existing"], 4);
    EXPECT_EQ(second["restored"], 0);
    EXPECT_EQ(record_paths(fresh), paths);
    EXPECT_EQ(tree(restore), (std::vector<std::string>{"x (2).jpg", "x.jpg", "y (2).jpg", "y.jpg"}));
    EXPECT_EQ(second["same_name"], json::array());

    // What stood at a name before the import is something else, also for the second photo of
    // that name.
    World third;
    const auto there = third.dir / "restore";
    write_file(there / "y.jpg", "mine");
    json beside = import_into(third, project, there);
    EXPECT_EQ(
        beside["written_beside"],
        (json{{{"existing", (there / "y.jpg").string()}, {"written", (there / "y (2).jpg").string()}},
              {{"existing", (there / "y.jpg").string()}, {"written", (there / "y (3).jpg").string()}}}));
    EXPECT_EQ(
        beside["same_name"],
        (json{{{"existing", (there / "x.jpg").string()}, {"written", (there / "x (2).jpg").string()}}}));
}

// A file at a photo's place that held its very bytes and then changed before the import took it
// is neither taken nor said to stand for another photo: it changed.
TEST(RestorePlaces, AFileThatMatchedAndThenChangedIsToldAsChanged) {
    const std::string pa = picture_jpeg(1), pb = picture_jpeg(2);
    const Saved saved({{"a.jpg", pa}, {"b.jpg", pb}});
    World w;
    const auto restore = w.dir / "restore";
    write_file(restore / "a.jpg", pa);
    fs::create_directories(w.previews());
    // Once a's bytes have been compared, the next file written into the restore folder (b's)
    // comes with a change to a.jpg.
    std::atomic<bool> touched = false;
    const util::ScopedFileFaults faults([&](const util::FileAction& a) {
        if (a.step == util::FileStep::Create && a.path.parent_path() == restore && !touched.exchange(true))
            write_file(restore / "a.jpg", pa);
        return 0;
    });
    const auto answer =
        import_project_command(saved.project.string(), std::nullopt, std::nullopt, restore.string(), w.env);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(touched);
    ASSERT_EQ((*answer)["not_restored"].size(), 1u) << answer->dump();
    const json& told = (*answer)["not_restored"][0];
    EXPECT_EQ(told["path"], "a.jpg");
    EXPECT_EQ(told["kind"], "changed");
    EXPECT_EQ(told["reason"], "the file at its place held its bytes, then changed before it was taken");
    EXPECT_TRUE(read_file(restore / "a.jpg") == pa);
    EXPECT_FALSE(fs::exists(restore / "a (2).jpg"));
}

}  // namespace
}  // namespace pelvor::portable
