#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <tuple>

#include "scan/commands.hpp"
#include "support/fat_card.hpp"
#include "trash/batch_manifest.hpp"
#include "trash/commands.hpp"
#include "trash/trash_folder.hpp"
#include "trash_fixture.hpp"
#include "util/system_error.hpp"
#include "util/temporaries.hpp"

using namespace pelvor;
using namespace pelvor::trash;
using namespace pelvor::trash::testing;

namespace {

// Which photo went where; what the batch noted of each file is checked on its own.
std::vector<ManifestEntry> manifest_of(const fs::path& batch) {
    auto read = read_trash_manifest(read_file(batch / "manifest.json"));
    EXPECT_TRUE(read) << batch;
    auto entries = read.value_or(std::vector<ManifestEntry>{});
    for (auto& e : entries) {
        e.size = e.links = std::nullopt;
        e.modified = e.accessed = std::nullopt;
    }
    return entries;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

const std::string kNotFound = util::system_error_text(ENOENT);

struct TrashPhotos : TrashTest {
    // After a move of a, b and c in `photos` during which b was written to: b alone is refused as
    // changed and holds `b_now` at its place; the batch, the records and the folder hold the rest.
    void expect_b_alone_refused(const json& answer, const std::string& a, const std::string& b,
                                const std::string& c, const std::string& b_now, const fs::path& photos) {
        EXPECT_EQ(answer["count"], 2);
        EXPECT_EQ(answer["refused"], (json{{{"path", b}, {"reason", "changed"}}}));
        EXPECT_EQ(read_file(b), b_now);
        const auto batch = trash() / answer["batch_id"].get<std::string>();
        EXPECT_EQ(names_in(batch), (std::vector<std::string>{"0_a.jpg", "2_c.jpg", "manifest.json"}));
        EXPECT_EQ(manifest_of(batch),
                  (std::vector<ManifestEntry>{{a, "0_a.jpg", std::nullopt}, {c, "2_c.jpg", std::nullopt}}));
        EXPECT_EQ(record_paths(), std::vector<std::string>{b});
        EXPECT_TRUE(test::temporaries_below(photos).empty());
    }
};

TEST_F(TrashPhotos, MovesFilesIntoANewBatchAndTakesTheirRecords) {
    const auto a = photo("one/a.jpg", "A");
    const auto b = photo("one/b.jpg", "B");
    const auto a2 = photo("two/a.jpg", "A2");
    const auto loose = photo("loose.jpg", "L");  // no record holds it
    const auto other = photo("other.jpg");
    state.records = {record_for(a, "/cache/a-preview.jpg"), record_for(other), record_for(b),
                     record_for(a2, "/cache/a2-preview.jpg"), record_for(a, "/cache/second.jpg")};

    const auto answer = trash_photos_command({a, b, a2, loose}, env);
    ASSERT_TRUE(answer) << answer.error();
    const std::string id = (*answer)["batch_id"];
    EXPECT_EQ((*answer)["count"], 4);
    EXPECT_GE(id.size(), 13u);
    const auto batch = trash() / id;
    EXPECT_EQ(names_in(batch),
              (std::vector<std::string>{"0_a.jpg", "1_b.jpg", "2_a.jpg", "3_loose.jpg", "manifest.json"}));
    EXPECT_EQ(read_file(batch / "0_a.jpg"), "A");
    EXPECT_EQ(read_file(batch / "2_a.jpg"), "A2");
    for (const auto& p : {a, b, a2, loose}) EXPECT_FALSE(fs::exists(p));
    EXPECT_EQ(manifest_of(batch), (std::vector<ManifestEntry>{{a, "0_a.jpg", "/cache/a-preview.jpg"},
                                                              {b, "1_b.jpg", std::nullopt},
                                                              {a2, "2_a.jpg", "/cache/a2-preview.jpg"},
                                                              {loose, "3_loose.jpg", std::nullopt}}));
    EXPECT_EQ(record_paths(), std::vector<std::string>{other});
    ASSERT_EQ(state.trash_batches.size(), 1u);
    const auto& taken = state.trash_batches.at(id);
    ASSERT_EQ(taken.size(), 4u);  // both records of a.jpg, in their old order
    EXPECT_EQ(taken[0].photo.preview, "/cache/a-preview.jpg");
    EXPECT_EQ(taken[1].photo.path, b);
    EXPECT_EQ(taken[2].photo.path, a2);
    EXPECT_EQ(taken[3].photo.preview, "/cache/second.jpg");
}

TEST_F(TrashPhotos, AnEmptyRequestMakesNoBatch) {
    const auto answer = trash_photos_command({}, env);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json::parse(R"({"batch_id":"","count":0,"refused":[]})"));
    EXPECT_FALSE(fs::exists(trash()));
    EXPECT_TRUE(state.trash_batches.empty());
}

TEST_F(TrashPhotos, ALibraryPhotoStopsTheWholeRequest) {
    const auto a = photo("a.jpg");
    const auto lib = photo("lib.jpg");
    state.records = {record_for(a), record_for(lib)};
    state.records[1].photo.library = true;
    const auto answer = trash_photos_command({a, lib}, env);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "library_photo");
    EXPECT_TRUE(fs::exists(a));
    EXPECT_FALSE(fs::exists(trash()));
    EXPECT_EQ(state.records.size(), 2u);
}

// Only full paths of regular files are taken, and never the path of a photo that is not on this
// computer (another file may stand there now): those stay, each named with the reason, while the
// rest of the batch moves.
TEST_F(TrashPhotos, WhatCannotBeTrashedStaysAndTheRestMoves) {
    const auto a = photo("a.jpg", "A");
    const auto b = photo("b.jpg", "B");
    const auto folder = (dir.path() / "photos" / "sub").string();
    photo("sub/c.jpg", "C");
    const auto pipe = (dir.path() / "photos" / "pipe.jpg").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto link = (dir.path() / "photos" / "link.jpg").string();
    fs::create_symlink(a, link);
    const auto elsewhere = photo("elsewhere.jpg", "E");  // where a photo of a project was
    auto gone = record_for(elsewhere);
    gone.photo.missing = true;
    auto here = record_for(a);  // a present photo and a missing one of one path: the file is this one's
    auto also_gone = record_for(a);
    also_gone.photo.missing = true;
    const std::pair<std::string, std::string> cases[] = {
        {a, "gone"},  // given a second time: the first one moved it
        {b + ".gone", "gone"},
        {"relative/b.jpg", "not_a_file"},
        {std::string("/x\0", 3) + b, "not_a_file"},
        {folder, "not_a_file"},
        {pipe, "not_a_file"},
        {link, "not_a_file"},
        {elsewhere, "missing"},
    };
    for (const auto& [path, reason] : cases) {
        state.records = {also_gone, here, record_for(b), gone};
        const auto answer = trash_photos_command({a, path}, env);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ((*answer)["count"], 1) << path;
        EXPECT_EQ((*answer)["refused"], (json{{{"path", path}, {"reason", reason}}})) << path;
        EXPECT_FALSE(fs::exists(a));
        EXPECT_EQ(record_paths(), (std::vector<std::string>{b, elsewhere}));
        const auto batch = trash() / (*answer)["batch_id"].get<std::string>();
        EXPECT_EQ(manifest_of(batch), (std::vector<ManifestEntry>{{a, "0_a.jpg", std::nullopt}}));
        ASSERT_TRUE(undo_trash_command((*answer)["batch_id"], env));
        EXPECT_EQ(read_file(a), "A");
    }
    EXPECT_EQ(read_file(b), "B");
    EXPECT_EQ(read_file(elsewhere), "E");
    EXPECT_EQ(read_file(fs::path(folder) / "c.jpg"), "C");

    // Nothing that can move makes no batch.
    state.records = {gone};
    const auto none = trash_photos_command({elsewhere, b + ".gone"}, env);
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, (json{{"batch_id", ""},
                           {"count", 0},
                           {"refused",
                            {{{"path", elsewhere}, {"reason", "missing"}},
                             {{"path", b + ".gone"}, {"reason", "gone"}}}}}));
    EXPECT_TRUE(trash_is_bare());
    EXPECT_EQ(read_file(elsewhere), "E");
    EXPECT_TRUE(state.trash_batches.empty());
}

// A photo whose file has gone, or whose path now names no regular file, is marked as not on this
// computer and refused as such from then on; one that could only not be looked at, and a path
// that moved all the same, keep their photos as they were.
TEST_F(TrashPhotos, APhotoRefusedAsNoLongerThereIsMarkedNotOnThisComputer) {
    const auto a = photo("a.jpg", "A");
    const auto b = photo("b.jpg", "B");
    const auto now_folder = photo("c.jpg");
    // A name too long to look up: the file cannot be looked at, which says nothing of the photo.
    const auto unreadable = (dir.path() / "photos" / std::string(300, 'd')).string();
    state.records = {record_for(a), record_for(b), record_for(now_folder), record_for(unreadable),
                     record_for(b)};
    fs::remove(b);
    fs::remove(now_folder);
    fs::create_directory(now_folder);

    const auto answer = trash_photos_command({a, b, now_folder, a, unreadable}, env);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["count"], 1);
    EXPECT_EQ((*answer)["refused"], (json{{{"path", b}, {"reason", "gone"}},
                                          {{"path", now_folder}, {"reason", "not_a_file"}},
                                          {{"path", a}, {"reason", "gone"}},
                                          {{"path", unreadable}, {"reason", "unreadable"}}}));
    std::vector<std::pair<std::string, bool>> left;
    for (const auto& r : state.records) left.emplace_back(r.photo.path, r.photo.missing);
    EXPECT_EQ(left, (std::vector<std::pair<std::string, bool>>{
                        {b, true}, {now_folder, true}, {unreadable, false}, {b, true}}));
    const auto& taken = state.trash_batches.at((*answer)["batch_id"].get<std::string>());
    EXPECT_FALSE(taken.at(0).photo.missing);

    // Asked again: refused as a photo not on this computer, whatever stands at its path now.
    write_file(b, "another B");
    const auto again = trash_photos_command({b}, env);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)["refused"], (json{{{"path", b}, {"reason", "missing"}}}));
    EXPECT_EQ(read_file(b), "another B");
}

// The program's own files (its cache, previews, settings, the web view's storage, and a batch of
// the trash with its stored photo and its list) are never taken into the trash, however their
// path is spelt: each is refused as not a photo and stays, and every batch stays listed. The
// originals an import restored into the program's folder are the user's photos and move.
TEST_F(TrashPhotos, TheProgramsOwnFilesAreRefusedAsNotPhotos) {
    folders.local_data = dir.path() / "cache";
    folders.config = dir.path() / "config";
    const auto first = trash_photos_command({photo("first.jpg", "F")}, env);
    ASSERT_TRUE(first) << first.error();
    const std::string first_id = (*first)["batch_id"];
    const auto batch = trash() / first_id;
    fs::create_symlink(trash(), dir.path() / "photos" / "a link to the trash");
    const auto own = [&](const fs::path& p) {
        if (!fs::exists(p)) write_file(p, "ours");
        return p.string();
    };
    const std::vector<std::string> ours{
        own(*folders.local_data / "scans" / "cache.json"),
        own(*folders.local_data / "scans" / "thumbnails.bin"),
        own(*folders.local_data / "previews" / "0a1b.jpg"),
        own(*folders.app_data / "webview" / "localstorage" / "app.localstorage"),
        own(*folders.config / "settings.ini"),
        own(batch / "manifest.json"),
        own(batch / "0_first.jpg"),
        own(dir.path() / "photos" / "a link to the trash" / first_id / "manifest.json"),
        own(*folders.app_data / "stray.jpg"),
    };
    const auto restored = own(*folders.app_data / "imported" / "trip" / "IMG_1.jpg");
    const auto loose = photo("loose.jpg", "L");
    std::vector<std::string> asked = ours;
    asked.push_back(restored);
    asked.push_back(loose);
    state.records = {record_for(restored), record_for(ours[2])};

    const auto answer = trash_photos_command(asked, env);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["count"], 2);
    json refused = json::array();
    for (const auto& path : ours) refused.push_back({{"path", path}, {"reason", "not_a_photo"}});
    EXPECT_EQ((*answer)["refused"], refused);
    for (const auto& path : ours) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(restored));
    EXPECT_FALSE(fs::exists(loose));

    const auto listed = list_trash_command(env);
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 2u);
    std::map<std::string, std::size_t> photos;
    for (const auto& b : *listed) photos[b["batch_id"]] = b["photos"].size();
    EXPECT_EQ(photos.at(first_id), 1u);
    EXPECT_EQ(photos.at((*answer)["batch_id"].get<std::string>()), 2u);
    ASSERT_TRUE(undo_trash_command(first_id, env));
    EXPECT_EQ(read_file(dir.path() / "photos" / "first.jpg"), "F");
    ASSERT_TRUE(undo_trash_command((*answer)["batch_id"], env));
    EXPECT_EQ(read_file(restored) + read_file(loose), "oursL");
}

// A file is trashed only while it is the one its record describes: of the record's size and
// modification time. A path without a record moves as ever, and an imported photo is judged by
// the file the import found, not by the project's size and age.
TEST_F(TrashPhotos, AFileThatDiffersFromItsRecordIsRefusedAsChanged) {
    const auto unchanged = photo("unchanged.jpg", "U");
    const auto overwritten = photo("overwritten.jpg", "O");
    const auto retimed = photo("retimed.jpg", "R");
    const auto loose = photo("loose.jpg", "L");
    const auto imported = photo("imported.jpg", "I");
    const auto ageless = photo("ageless.jpg", "A");
    state.records = {record_for(unchanged), record_for(overwritten), record_for(retimed),
                     record_for(imported), record_for(ageless)};
    // What a project carried for the imported photo: another size and age than its copy here.
    state.found_files[imported] = {1, state.records[3].modified};
    state.records[3].photo.size = 5000;
    state.records[3].modified = 86400;
    state.records[4].modified.reset();
    write_file(overwritten, "another picture");
    const auto later = fs::last_write_time(retimed) + std::chrono::hours(1);
    write_file(retimed, "r");
    fs::last_write_time(retimed, later);
    fs::last_write_time(ageless, later);

    const auto answer =
        trash_photos_command({unchanged, overwritten, retimed, loose, imported, ageless}, env);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["count"], 4);
    EXPECT_EQ((*answer)["refused"], (json{{{"path", overwritten}, {"reason", "changed"}},
                                          {{"path", retimed}, {"reason", "changed"}}}));
    EXPECT_EQ(read_file(overwritten), "another picture");
    EXPECT_EQ(read_file(retimed), "r");
    EXPECT_EQ(record_paths(), (std::vector<std::string>{overwritten, retimed}));
    ASSERT_TRUE(undo_trash_command((*answer)["batch_id"], env));
    EXPECT_EQ(read_file(unchanged) + read_file(loose) + read_file(imported) + read_file(ageless), "ULIA");

    // A photo refused as changed is still here: its record stays as it is (the keeper takes it
    // for present), and it is refused again until a scan has read it anew.
    for (const auto& r : state.records) EXPECT_FALSE(r.photo.missing) << r.photo.path;
    const auto again = trash_photos_command({overwritten}, env);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)["refused"], (json{{{"path", overwritten}, {"reason", "changed"}}}));
    EXPECT_FALSE(state.records[0].photo.missing);

    // Only files that differ stay: nothing that can move makes no batch.
    state.records = {record_for(unchanged)};
    write_file(unchanged, "u2");
    const auto none = trash_photos_command({unchanged}, env);
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(
        *none,
        (json{{"batch_id", ""}, {"count", 0}, {"refused", {{{"path", unchanged}, {"reason", "changed"}}}}}));
    EXPECT_TRUE(trash_is_bare());
}

// An editor saves a new version over a photo (a rename over its name) while the photo is copied
// to the trash on another file system, or right as the source is to go: the new version stays at
// its place, the photo is refused as changed and its copy leaves the batch; the rest moves.
TEST_F(TrashPhotos, ANewVersionSavedOverAPhotoDuringItsMoveStaysAndThePhotoIsRefused) {
    // Across file systems for real (photos in memory, the trash on disk), and as the tests make any
    // two folders behave.
    test::ShmDir shm;
    std::vector<std::pair<std::string, fs::path>> ways{{"simulated", dir.path() / "photos"}};
    if (shm.path()) ways.emplace_back("tmpfs", *shm.path());
    for (const auto& [way, photos] : ways) {
        for (const bool while_copying : {true, false}) {
            const auto a = (photos / "a.jpg").string();
            const auto b = (photos / "b.jpg").string();
            const auto c = (photos / "c.jpg").string();
            write_file(a, "A");
            write_file(b, "B");
            write_file(c, "C");
            write_file(photos / "saved.tmp", "NEW VERSION");
            state.records = {record_for(a), record_for(b), record_for(c)};
            // The save happens at the exact step: when the copy's file is created after b was
            // opened, or when b is about to be renamed aside within its folder.
            auto opened = std::make_shared<bool>(false);
            const auto save = [=, simulated = way == "simulated"](const util::FileAction& act) {
                const bool now = while_copying ? *opened && act.step == util::FileStep::Create
                                               : act.step == util::FileStep::Rename && act.path == b &&
                                                     act.target && act.target->parent_path() == photos;
                if (act.step == util::FileStep::Open) *opened = act.path == b;
                if (now) fs::rename(photos / "saved.tmp", b);
                return simulated ? test::across_file_systems(act) : 0;
            };
            const auto where = way + (while_copying ? ", while copying" : ", as the source goes");
            json answer;
            {
                util::ScopedFileFaults faults(save);
                const auto trashed = trash_photos_command({a, b, c}, env);
                ASSERT_TRUE(trashed) << where << ": " << trashed.error();
                answer = *trashed;
            }
            {
                SCOPED_TRACE(where);
                expect_b_alone_refused(answer, a, b, c, "NEW VERSION", photos);
            }
            EXPECT_FALSE(fs::exists(photos / "saved.tmp")) << where;

            const auto undone = undo_trash_command(answer["batch_id"], env);
            ASSERT_TRUE(undone) << where << ": " << undone.error();
            EXPECT_EQ(*undone, 2) << where;
            EXPECT_EQ(read_file(a) + read_file(b) + read_file(c), "ANEW VERSIONC") << where;
            EXPECT_TRUE(trash_is_bare()) << where;
            EXPECT_TRUE(test::temporaries_below(photos).empty()) << where;
        }
    }
    if (!shm.path()) GTEST_SKIP() << "only simulated: no second writable file system at /dev/shm";
}

// A program saves into a photo itself (its inode stays) while the photo is copied to the trash on
// another file system, as the copy takes its name in the batch, or as the photo is set aside to
// be deleted: the new version stays whole at its place, the photo is refused as changed and its
// copy leaves the batch; the rest moves, and putting the batch back returns only the rest.
TEST_F(TrashPhotos, APhotoWrittenIntoDuringItsMoveStaysWholeAndIsRefused) {
    test::ShmDir shm;
    std::vector<std::pair<std::string, fs::path>> ways{{"simulated", dir.path() / "photos"}};
    if (shm.path()) ways.emplace_back("tmpfs", *shm.path());
    enum class When { Copying, CopyTakesItsName, SourceGoesAside };
    const std::pair<When, const char*> steps[] = {{When::Copying, "while it is copied"},
                                                  {When::CopyTakesItsName, "as its copy takes its name"},
                                                  {When::SourceGoesAside, "as it is set aside"}};
    for (const auto& [way, photos] : ways) {
        for (const auto& [when, step] : steps) {
            for (const auto writing :
                 {test::InPlace::Overwrite, test::InPlace::Truncate, test::InPlace::Append}) {
                const auto where = way + ", " + test::in_place_name(writing) + " " + step;
                const auto a = (photos / "a.jpg").string();
                const auto b = (photos / "b.jpg").string();
                const auto c = (photos / "c.jpg").string();
                const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(72);
                for (const auto& [path, bytes] : {std::pair{a, "A"}, {b, "the photo B"}, {c, "C"}}) {
                    write_file(path, bytes);
                    fs::last_write_time(path, long_ago);
                }
                state.records = {record_for(a), record_for(b), record_for(c)};
                std::string saved;
                bool b_open = false;
                const auto write_now = [&](const util::FileAction& act) {
                    b_open = b_open || (act.step == util::FileStep::Open && act.path == b);
                    const bool renamed = act.step == util::FileStep::Rename && act.target;
                    switch (when) {
                        case When::Copying:
                            return b_open && act.step == util::FileStep::Write;
                        case When::CopyTakesItsName:
                            return renamed && act.target->filename() == "1_b.jpg" &&
                                   act.path.parent_path() == act.target->parent_path();
                        case When::SourceGoesAside:
                            return renamed && act.path == b && act.target->parent_path() == photos;
                    }
                    return false;
                };
                const auto save = [&, simulated = way == "simulated"](const util::FileAction& act) {
                    if (write_now(act) && saved.empty()) saved = test::write_in_place(b, writing);
                    return simulated ? test::across_file_systems(act) : 0;
                };
                json answer;
                {
                    util::ScopedFileFaults faults(save);
                    const auto trashed = trash_photos_command({a, b, c}, env);
                    ASSERT_TRUE(trashed) << where << ": " << trashed.error();
                    answer = *trashed;
                }
                ASSERT_FALSE(saved.empty()) << where << ": nothing was written";
                {
                    SCOPED_TRACE(where);
                    expect_b_alone_refused(answer, a, b, c, saved, photos);
                }

                const auto undone = undo_trash_command(answer["batch_id"], env);
                ASSERT_TRUE(undone) << where << ": " << undone.error();
                EXPECT_EQ(read_file(a) + read_file(c), "AC") << where;
                EXPECT_EQ(read_file(b), saved) << where;
                EXPECT_TRUE(trash_is_bare()) << where;
                fs::remove(b);
            }
        }
    }
    if (!shm.path()) GTEST_SKIP() << "only simulated: no second writable file system at /dev/shm";
}

// A file system that keeps no modes or times (a FAT card through FUSE answers ENOSYS, one that
// gives every file one owner EPERM) takes photos into the trash and back all the same, whole; a
// disk error there (EIO) still fails the move into the trash, and Undo, which put nothing back.
TEST_F(TrashPhotos, AModeOrTimeThatAFileSystemRefusesIsLeftOutBothWays) {
    const auto a = photo("a.jpg", "the photo A");
    const auto b = photo("b.jpg", "the photo B");
    fs::create_directories(trash());
    for (const auto step : {util::FileStep::SetMode, util::FileStep::SetTimes}) {
        for (const int code : {ENOSYS, EPERM, EIO}) {
            const std::string where = std::string(util::file_step_name(step)) + " " + std::strerror(code);
            const auto refuse = [=](const util::FileAction& act) {
                return act.step == step ? code : test::across_file_systems(act);
            };
            state.records = {record_for(a), record_for(b)};
            std::optional<util::ScopedFileFaults> faults(std::in_place, refuse);
            const auto trashed = trash_photos_command({a, b}, env);
            if (code == EIO) {
                ASSERT_FALSE(trashed) << where;
                EXPECT_NE(trashed.error().find(util::system_error_text(EIO)), std::string::npos) << where;
                EXPECT_EQ(read_file(a) + read_file(b), "the photo Athe photo B") << where;
                EXPECT_TRUE(trash_is_bare()) << where;
                EXPECT_EQ(record_paths(), (std::vector<std::string>{a, b})) << where;
                // Undo onto such a disk: nothing comes back, and the batch stays whole.
                faults.reset();
                const auto batch = trash_photos_command({a, b}, env);
                ASSERT_TRUE(batch) << where << ": " << batch.error();
                faults.emplace(refuse);
                EXPECT_FALSE(undo_trash_command((*batch)["batch_id"], env)) << where;
                faults.reset();
                EXPECT_FALSE(fs::exists(a)) << where;
                EXPECT_FALSE(fs::exists(b)) << where;
                const auto undone = undo_trash_command((*batch)["batch_id"], env);
                ASSERT_TRUE(undone) << where << ": " << undone.error();
            } else {
                ASSERT_TRUE(trashed) << where << ": " << trashed.error();
                EXPECT_EQ((*trashed)["count"], 2) << where;
                EXPECT_EQ((*trashed)["refused"], json::array()) << where;
                const auto undone = undo_trash_command((*trashed)["batch_id"], env);
                ASSERT_TRUE(undone) << where << ": " << undone.error();
                EXPECT_EQ(*undone, 2) << where;
            }
            EXPECT_EQ(read_file(a) + read_file(b), "the photo Athe photo B") << where;
            EXPECT_TRUE(trash_is_bare()) << where;
        }
    }
}

// A new version saved over the last photo of a batch after the batch began and before that
// photo's turn (in place, as `cp` does, or written beside and renamed over it, as editors save),
// also by a tool that keeps the photo's size and time: the photo is refused as changed, the new
// version stays at its place and out of the trash.
TEST_F(TrashPhotos, ASaveBeforeAPhotosTurnIsRefusedAsChanged) {
    const fs::path photos = dir.path() / "photos";
    for (const bool across : {false, true})
        for (const bool by_rename : {false, true})
            for (const bool keeping : {false, true}) {
                const std::string where = std::string(across ? "across" : "one file system") +
                                          (by_rename ? ", by rename" : ", in place") +
                                          (keeping ? ", keeping size and time" : "");
                const auto a = photo("a.jpg", "A");
                const auto b = photo("b.jpg", "B");
                const auto c = photo("c.jpg", "C as reviewed");
                fs::last_write_time(c, fs::file_time_type::clock::now() - std::chrono::hours(72));
                state.records = {record_for(a), record_for(b), record_for(c)};
                std::string saved;
                const auto save = [&](const util::FileAction& act) {
                    // Right before the move opens the photo at its turn (or renames it, whichever it
                    // does first).
                    if (saved.empty() &&
                        (act.step == util::FileStep::Open || act.step == util::FileStep::Rename) &&
                        act.path == c) {
                        if (keeping) {
                            saved = test::save_keeping_size_and_time(c, by_rename);
                        } else if (by_rename) {
                            saved = "NEW VERSION";
                            write_file(photos / "c.tmp", saved);
                            fs::rename(photos / "c.tmp", c);
                        } else {
                            saved = "NEW VERSION";
                            write_file(c, saved);
                        }
                    }
                    return across ? test::across_file_systems(act) : 0;
                };
                json answer;
                {
                    util::ScopedFileFaults faults(save);
                    const auto trashed = trash_photos_command({a, b, c}, env);
                    ASSERT_TRUE(trashed) << where << ": " << trashed.error();
                    answer = *trashed;
                }
                ASSERT_FALSE(saved.empty()) << where;
                EXPECT_EQ(answer["count"], 2) << where;
                EXPECT_EQ(answer["refused"], (json{{{"path", c}, {"reason", "changed"}}})) << where;
                EXPECT_EQ(read_file(c), saved) << where;
                const auto batch = trash() / answer["batch_id"].get<std::string>();
                EXPECT_EQ(names_in(batch), (std::vector<std::string>{"0_a.jpg", "1_b.jpg", "manifest.json"}))
                    << where;
                EXPECT_EQ(record_paths(), std::vector<std::string>{c}) << where;
                EXPECT_TRUE(test::temporaries_below(photos).empty()) << where;
                ASSERT_TRUE(undo_trash_command(answer["batch_id"], env)) << where;
                fs::remove_all(photos);
            }
}

// A photo saved between the scan and the trash by a tool that keeps its size and time (in place,
// or beside and renamed over it) is refused as changed: the scan's walk saw its change time. So is
// it at every later move, until a scan reads it anew; the photo beside it moves.
TEST_F(TrashPhotos, ASaveSinceTheScanThatKeepsSizeAndTimeIsRefused) {
    const fs::path photos = dir.path() / "photos";
    for (const bool by_rename : {false, true}) {
        const std::string where = by_rename ? "by rename" : "in place";
        const auto a = photo("a.jpg", "the photo A");
        const auto b = photo("b.jpg", "the photo B");
        for (const auto& p : {a, b})
            fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(72));
        const auto scanned = scan::scan_folder_command({photos.string()}, env);
        ASSERT_TRUE(scanned) << where << ": " << scanned.error();
        ASSERT_EQ(*scanned, 2) << where;
        const auto saved = test::save_keeping_size_and_time(b, by_rename);
        ASSERT_FALSE(saved.empty()) << where;
        for (int again = 0; again < 2; ++again) {
            const auto trashed = trash_photos_command({a, b}, env);
            ASSERT_TRUE(trashed) << where << ": " << trashed.error();
            EXPECT_EQ((*trashed)["refused"], (json{{{"path", b}, {"reason", "changed"}}})) << where;
            EXPECT_EQ(read_file(b), saved) << where;
            if ((*trashed)["count"] == 1) {
                EXPECT_FALSE(fs::exists(a)) << where;
                ASSERT_TRUE(undo_trash_command((*trashed)["batch_id"], env)) << where;
            }
        }
        fs::remove_all(photos);
    }
}

// On a file system whose rename stamps the file with the current time (a FAT card through FUSE),
// with the trash on it or elsewhere, unchanged photos go to the trash and come back with their
// dates, both ways; a photo really written into as it is set aside is still refused.
TEST_F(TrashPhotos, ARenameThatStampsTheTimeNeitherBlocksTheTrashNorCostsADate) {
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 900);
    const fs::path photos = dir.path() / "photos";
    for (const bool across : {false, true}) {
        const std::string where = across ? "across" : "one file system";
        std::vector<std::string> paths;
        for (int i = 0; i < 4; ++i) {
            paths.push_back(photo("p" + std::to_string(i) + ".jpg", std::string(1000 + i, 'p')));
            fs::last_write_time(paths.back(), when);
        }
        state.records.clear();
        for (const auto& p : paths) state.records.push_back(record_for(p));
        util::ScopedFileEffects stamping(test::stamp_renamed);
        util::ScopedFileFaults faults(across ? util::FileFaultHook(test::across_file_systems) : nullptr);
        const auto trashed = trash_photos_command(paths, env);
        ASSERT_TRUE(trashed) << where << ": " << trashed.error();
        EXPECT_EQ((*trashed)["count"], 4) << where;
        EXPECT_EQ((*trashed)["refused"], json::array()) << where;
        EXPECT_FALSE(trashed->contains("dates_not_kept")) << where;
        const auto batch = trash() / (*trashed)["batch_id"].get<std::string>();
        for (const auto& entry : manifest_of(batch))
            EXPECT_EQ(fs::last_write_time(batch / entry.stored), when) << where << " " << entry.stored;
        const auto undone = undo_trash_command((*trashed)["batch_id"], env);
        ASSERT_TRUE(undone) << where << ": " << undone.error();
        EXPECT_EQ(*undone, 4) << where;
        for (const auto& p : paths) EXPECT_EQ(fs::last_write_time(p), when) << where << " " << p;
        EXPECT_TRUE(trash_is_bare()) << where;
    }

    // Written over at its own length as it is set aside: its time alone cannot tell, its bytes do.
    const auto a = photo("a.jpg", "the photo A");
    const auto b = photo("b.jpg", "the photo B");
    state.records = {record_for(a), record_for(b)};
    std::string saved;
    util::ScopedFileEffects stamping(test::stamp_renamed);
    util::ScopedFileFaults faults([&](const util::FileAction& act) {
        if (saved.empty() && act.step == util::FileStep::Rename && act.path == b && act.target &&
            act.target->parent_path() == photos)
            saved = test::write_in_place(b, test::InPlace::Overwrite);
        return test::across_file_systems(act);
    });
    const auto trashed = trash_photos_command({a, b}, env);
    ASSERT_TRUE(trashed) << trashed.error();
    EXPECT_EQ((*trashed)["count"], 1);
    EXPECT_EQ((*trashed)["refused"], (json{{{"path", b}, {"reason", "changed"}}}));
    EXPECT_EQ(read_file(b), saved);
}

// A real FAT card through FUSE, where this machine can mount one: ten photos on it go to the trash
// on the disk and come back, then to a trash on the card itself and back, every date kept.
TEST_F(TrashPhotos, OnAFatCardTrashAndUndoKeepEveryDate) {
    test::FatCard card;
    if (!card.path()) GTEST_SKIP() << "no FAT card through FUSE here: " << card.why_not();
    // A whole even second long past: FAT keeps times in steps of two.
    const std::int64_t when = (::time(nullptr) - 900 * 86400) / 2 * 2;
    const auto dated = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? std::int64_t{st.st_mtim.tv_sec} : -1;
    };
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) {
        const auto p = *card.path() / "DCIM" / ("IMG_" + std::to_string(i) + ".JPG");
        write_file(p, std::string(20000 + i, static_cast<char>('a' + i)));
        // Both times at once: the card takes a time left out as now.
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
        paths.push_back(p.string());
    }
    for (const bool trash_on_card : {false, true}) {
        const std::string where = trash_on_card ? "trash on the card" : "trash on the disk";
        if (trash_on_card) folders.app_data = *card.path() / "data";
        state.records.clear();
        for (const auto& p : paths) state.records.push_back(record_for(p));
        const auto trashed = trash_photos_command(paths, env);
        ASSERT_TRUE(trashed) << where << ": " << trashed.error();
        EXPECT_EQ((*trashed)["count"], 10) << where;
        EXPECT_EQ((*trashed)["refused"], json::array()) << where;
        const auto batch = trash() / (*trashed)["batch_id"].get<std::string>();
        for (const auto& entry : manifest_of(batch))
            EXPECT_EQ(dated(batch / entry.stored), when) << where << " " << entry.stored;
        const auto undone = undo_trash_command((*trashed)["batch_id"], env);
        ASSERT_TRUE(undone) << where << ": " << undone.error();
        EXPECT_EQ(*undone, 10) << where;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(read_file(paths[i]), std::string(20000 + i, static_cast<char>('a' + i))) << where;
            EXPECT_EQ(dated(paths[i]), when) << where << " " << paths[i];
        }
        EXPECT_TRUE(trash_is_bare()) << where;
        EXPECT_TRUE(test::temporaries_below(*card.path()).empty()) << where;
    }
}

// A trash on a FAT card, which keeps times in steps of two seconds: photos whose time has an odd
// second, or a part of a second, are named as dated otherwise in the trash, and come back with
// their own time to the nanosecond; the next move takes them as the photos reviewed.
TEST_F(TrashPhotos, PhotosComeBackFromATrashOnAFatCardWithTheirOwnTimes) {
    test::FatCard card;
    if (!card.path()) GTEST_SKIP() << "no FAT card through FUSE here: " << card.why_not();
    folders.app_data = *card.path() / "data";
    const fs::path photos = dir.path() / "photos";
    const std::int64_t even = (::time(nullptr) - 900 * 86400) / 2 * 2;
    const struct timespec own[] = {{even + 1, 0}, {even + 3, 123456789}, {even, 500}, {even + 4, 0}};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < std::size(own); ++i) {
        paths.push_back(
            photo("p" + std::to_string(i) + ".jpg", std::string(3000 + i, static_cast<char>('k' + i))));
        const struct timespec times[2] = {own[i], own[i]};
        ASSERT_EQ(::utimensat(AT_FDCWD, paths.back().c_str(), times, 0), 0);
    }
    const auto scanned = scan::scan_folder_command({photos.string()}, env);
    ASSERT_TRUE(scanned) << scanned.error();
    const auto modified = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mtim : timespec{-1, 0};
    };
    for (int round = 0; round < 2; ++round) {
        const std::string where = "round " + std::to_string(round);
        const auto trashed = trash_photos_command(paths, env);
        ASSERT_TRUE(trashed) << where << ": " << trashed.error();
        EXPECT_EQ((*trashed)["count"], paths.size()) << where;
        EXPECT_EQ((*trashed)["refused"], json::array()) << where;
        EXPECT_EQ((*trashed)["dates_not_kept"], (json{paths[0], paths[1], paths[2]})) << where;
        const auto undone = undo_trash_command((*trashed)["batch_id"], env);
        ASSERT_TRUE(undone) << where << ": " << undone.error();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const auto now = modified(paths[i]);
            EXPECT_EQ(now.tv_sec, own[i].tv_sec) << where << " " << paths[i];
            EXPECT_EQ(now.tv_nsec, own[i].tv_nsec) << where << " " << paths[i];
        }
    }
    EXPECT_TRUE(trash_is_bare());
}

// On a FAT card through FUSE a write into a photo moves neither of its times. A photo whose size
// another photo shares has its content hash from the scan, and the copy the trash makes of it
// reads other bytes: it is refused. A photo whose size is its own has no hash, and nothing tells
// the write: it moves with its new bytes (the gap the trash names).
TEST_F(TrashPhotos, OnAFatCardAWriteThatMovesNoTimeIsToldByTheContentHash) {
    test::FatCard card;
    if (!card.path()) GTEST_SKIP() << "no FAT card through FUSE here: " << card.why_not();
    const fs::path photos = *card.path() / "DCIM";
    const auto twin = (photos / "twin.jpg").string();
    const auto other = (photos / "other.jpg").string();
    const auto alone = (photos / "alone.jpg").string();
    write_file(twin, std::string(5000, 't'));
    write_file(other, std::string(5000, 'o'));
    write_file(alone, std::string(6000, 'a'));
    const std::int64_t when = (::time(nullptr) - 900 * 86400) / 2 * 2;
    for (const auto& p : {twin, other, alone}) {
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    const auto scanned = scan::scan_folder_command({photos.string()}, env);
    ASSERT_TRUE(scanned) << scanned.error();
    const auto stamp = [](const std::string& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return std::tuple(st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
                          st.st_ctim.tv_nsec);
    };
    const auto before = stamp(alone);
    const auto twin_now = test::write_in_place(twin, test::InPlace::Overwrite);
    const auto alone_now = test::write_in_place(alone, test::InPlace::Overwrite);
    if (stamp(alone) != before) GTEST_SKIP() << "this card's driver moves a time on a write";

    const auto trashed = trash_photos_command({twin, alone}, env);
    ASSERT_TRUE(trashed) << trashed.error();
    EXPECT_EQ((*trashed)["refused"], (json{{{"path", twin}, {"reason", "changed"}}}));
    EXPECT_EQ(read_file(twin), twin_now);
    ASSERT_EQ((*trashed)["count"], 1);
    const auto batch = trash() / (*trashed)["batch_id"].get<std::string>();
    EXPECT_EQ(read_file(batch / "1_alone.jpg"), alone_now);
    EXPECT_FALSE(fs::exists(alone));
    ASSERT_TRUE(undo_trash_command((*trashed)["batch_id"], env));
    EXPECT_TRUE(test::temporaries_below(photos).empty());
}

// A file system that refuses to set times at all: the photos move all the same, and the answer
// names those whose dates the trash did not keep.
TEST_F(TrashPhotos, PhotosWhoseDatesTheTrashCouldNotKeepAreNamed) {
    const auto a = photo("a.jpg", "A");
    state.records = {record_for(a)};
    util::ScopedFileFaults faults([](const util::FileAction& act) {
        return act.step == util::FileStep::SetTimes ? ENOSYS : test::across_file_systems(act);
    });
    const auto trashed = trash_photos_command({a}, env);
    ASSERT_TRUE(trashed) << trashed.error();
    EXPECT_EQ((*trashed)["count"], 1);
    EXPECT_EQ((*trashed)["dates_not_kept"], json{a});
}

// Two faults at once: a photo written into just as it is set aside, whose way back to its name
// then fails with a disk error. The move fails and rolls back; after a restart's sweep both
// versions exist under visible names, the reviewed one at its place and the new one beside it.
TEST_F(TrashPhotos, ANewVersionThatCannotGoBackIsKeptUnderAVisibleName) {
    const fs::path photos = dir.path() / "photos";
    const auto a = photo("a.jpg", "the photo A");
    const auto b = photo("IMG_1.jpg", "the photo B");
    for (const auto& p : {a, b})
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(72));
    state.records = {record_for(a), record_for(b)};
    std::string saved;
    bool failed_back = false;
    const auto trashed = [&] {
        util::ScopedFileFaults faults([&](const util::FileAction& act) {
            const bool within =
                act.step == util::FileStep::Rename && act.target && act.target->parent_path() == photos;
            if (within && saved.empty() && act.path == b)
                saved = test::write_in_place(b, test::InPlace::Truncate);
            if (within && !failed_back && act.path.filename().string().starts_with(".pelvor-")) {
                failed_back = true;
                return EIO;
            }
            return test::across_file_systems(act);
        });
        return trash_photos_command({a, b}, env);
    }();
    ASSERT_TRUE(failed_back);
    ASSERT_FALSE(trashed);
    EXPECT_NE(trashed.error().find(b + " was kept as " + (photos / "IMG_1 (2).jpg").string()),
              std::string::npos)
        << trashed.error();
    util::remove_stale_temporaries(photos);
    tidy_trash(trash());
    EXPECT_EQ(read_file(a), "the photo A");
    EXPECT_EQ(read_file(b), "the photo B");
    EXPECT_EQ(read_file(photos / "IMG_1 (2).jpg"), saved);
    EXPECT_EQ(names_in(photos), (std::vector<std::string>{"IMG_1 (2).jpg", "IMG_1.jpg", "a.jpg"}));
    EXPECT_TRUE(trash_is_bare());
}

// Whatever step of a trashing fails, on one file system or across two, the photos are back in
// place, no batch and no temporary file is left, and the records are untouched.
TEST_F(TrashPhotos, AFailureAtAnyStepPutsEverythingBack) {
    const std::vector<std::pair<const char*, util::FileFaultHook>> ways{
        {"rename", nullptr}, {"copy", util::FileFaultHook(test::across_file_systems)}};
    fs::create_directories(trash());  // so that every run takes the same steps
    for (const auto& [way, moves] : ways) {
        const auto a = photo("one/a.jpg", "A");
        const auto b = photo("two/b.jpg", "B");
        const auto c = photo("one/c.jpg", "C");
        state.records = {record_for(a), record_for(b), record_for(c)};
        std::size_t steps = 0;
        {
            test::StepRecorder recorder(moves);
            const auto answer = trash_photos_command({a, b, c}, env);
            ASSERT_TRUE(answer) << answer.error();
            steps = recorder.count();
            ASSERT_TRUE(undo_trash_command((*answer)["batch_id"], env));
        }
        ASSERT_TRUE(trash_is_bare()) << way;
        for (std::size_t n = 1; n <= steps; ++n) {
            auto failed = std::make_shared<test::SeenStep>();
            util::ScopedFileFaults faults(test::fail_nth_step(n, EIO, failed, moves));
            const auto answer = trash_photos_command({a, b, c}, env);
            const auto where = std::string(way) + " step " + std::to_string(n) + " " +
                               std::string(util::file_step_name(failed->step)) + " " + failed->path.string();
            ASSERT_FALSE(failed->path.empty()) << where;
            if (answer) {
                // A look that failed stops nothing: what it could not see is refused as unreadable
                // or judged by the look after it. Each photo is at home or in the batch.
                EXPECT_EQ(failed->step, util::FileStep::Look) << where;
                const std::string batch = (*answer)["batch_id"];
                if (!batch.empty()) {
                    for (const auto& entry : manifest_of(trash() / batch))
                        EXPECT_FALSE(fs::exists(entry.original)) << where << " " << entry.original;
                    ASSERT_TRUE(undo_trash_command(batch, env)) << where;
                }
                EXPECT_EQ(read_file(a) + read_file(b) + read_file(c), "ABC") << where;
                EXPECT_TRUE(trash_is_bare()) << where;
                EXPECT_EQ(record_paths(), (std::vector<std::string>{a, b, c})) << where;
                continue;
            }
            EXPECT_NE(answer.error().find(util::system_error_text(EIO)), std::string::npos) << where;
            EXPECT_EQ(read_file(a) + read_file(b) + read_file(c), "ABC") << where;
            EXPECT_TRUE(trash_is_bare()) << where;
            EXPECT_TRUE(test::temporaries_below(dir.path()).empty()) << where;
            EXPECT_EQ(record_paths(), (std::vector<std::string>{a, b, c})) << where;
            EXPECT_TRUE(state.trash_batches.empty()) << where;
        }
        fs::remove_all(dir.path() / "photos");
    }
}

TEST_F(TrashPhotos, APhotoThatCannotReturnStaysListedInItsBatch) {
    const auto a = photo("a.jpg", "A");
    const auto b = photo("b.jpg", "B");
    state.records = {record_for(a), record_for(b)};
    // The second photo cannot be moved, and nothing can leave the trash while the batch rolls back.
    const auto trash_folder = trash();
    util::set_file_fault_hook([trash_folder, b](const util::FileAction& act) {
        if (act.step != util::FileStep::Rename) return 0;
        if (act.path == b) return EIO;
        const bool leaves_trash = act.path.parent_path().parent_path() == trash_folder && act.target &&
                                  act.target->parent_path().parent_path() != trash_folder;
        return leaves_trash ? EACCES : 0;
    });
    const auto answer = trash_photos_command({a, b}, env);
    ASSERT_FALSE(answer);
    // The answer names the failure, the batch and the photo left in it, for the page to offer its
    // Undo: not a bare error, which the page takes for a move that moved nothing.
    const auto batches = names_in(trash());
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_TRUE(answer.error().starts_with(kLeftInTrash)) << answer.error();
    EXPECT_EQ(json::parse(answer.error().substr(kLeftInTrash.size())),
              (json{{"error", b + ": " + util::system_error_text(EIO)},
                    {"batch_id", batches[0]},
                    {"in_trash",
                     {{{"path", a}, {"reason", "failed"}, {"detail", util::system_error_text(EACCES)}}}}}));
    const auto batch = trash() / batches[0];
    EXPECT_EQ(read_file(batch / "0_a.jpg"), "A");
    EXPECT_EQ(read_file(b), "B");
    EXPECT_EQ(manifest_of(batch), (std::vector<ManifestEntry>{{a, "0_a.jpg", std::nullopt}}));
    EXPECT_EQ(record_paths(), std::vector<std::string>{b});
    ASSERT_EQ(state.trash_batches.at(batches[0]).size(), 1u);

    // Once the obstacle is gone the photo and its record come back.
    util::set_file_fault_hook(nullptr);
    const auto undone = undo_trash_command(batches[0], env);
    ASSERT_TRUE(undone) << undone.error();
    EXPECT_EQ(read_file(a), "A");
    EXPECT_EQ(record_paths(), (std::vector<std::string>{a, b}));
}

// The look at a photo right after its rename into the batch fails, and keeps failing: the photo
// has left its place all the same, so it is in the batch, listed there and named in the answer,
// whatever the look said; once the disk answers again, its Undo brings it back.
TEST_F(TrashPhotos, APhotoWhoseLookFailsAfterItsMoveIsListedInTheBatch) {
    const auto a = photo("a.jpg", "A");
    const auto b = photo("b.jpg", "B");
    const auto c = photo("c.jpg", "C");
    state.records = {record_for(a), record_for(b), record_for(c)};
    std::optional<util::ScopedFileFaults> faults(std::in_place, [](const util::FileAction& act) {
        return act.step == util::FileStep::Look && act.path.filename() == "1_b.jpg" ? EIO : 0;
    });
    const auto answer = trash_photos_command({a, b, c}, env);
    ASSERT_FALSE(answer);
    ASSERT_TRUE(answer.error().starts_with(kLeftInTrash)) << answer.error();
    const auto told = json::parse(answer.error().substr(kLeftInTrash.size()));
    ASSERT_EQ(told["in_trash"].size(), 1u) << told;
    EXPECT_EQ(told["in_trash"][0]["path"], b);
    const auto batch = trash() / told["batch_id"].get<std::string>();
    EXPECT_EQ(manifest_of(batch), (std::vector<ManifestEntry>{{b, "1_b.jpg", std::nullopt}}));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(read_file(a) + read_file(c), "AC");
    faults.reset();
    const auto undone = undo_trash_command(told["batch_id"], env);
    ASSERT_TRUE(undone) << undone.error();
    EXPECT_EQ(read_file(a) + read_file(b) + read_file(c), "ABC");
    EXPECT_EQ(record_paths(), (std::vector<std::string>{a, b, c}));
    EXPECT_TRUE(trash_is_bare());
}

// A name as long as the system allows still gets a stored name it takes, whatever the photo's
// number in the batch; the list shows the photo's own name and putting back restores it.
TEST_F(TrashPhotos, NamesOfEveryLengthAreTrashedAndPutBack) {
    const auto name_of = [](std::size_t bytes, const std::string& unit = "n") {
        std::string stem;
        while (stem.size() + unit.size() + 4 <= bytes) stem += unit;
        return stem + std::string(bytes - 4 - stem.size(), 'x') + ".jpg";
    };
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) paths.push_back(photo("p" + std::to_string(i) + ".jpg", std::to_string(i)));
    for (const auto& name : {name_of(255), name_of(254), name_of(253), name_of(252), name_of(255, "\xc3\xa9"),
                             name_of(255, "\xe6\x97\xa5")})
        paths.push_back(photo(name, name));
    const auto answer = trash_photos_command(paths, env);
    ASSERT_TRUE(answer) << answer.error();
    const std::string id = (*answer)["batch_id"];
    for (const auto& entry : manifest_of(trash() / id)) {
        EXPECT_LE(entry.stored.size(), 255u);
        EXPECT_TRUE(fs::exists(trash() / id / entry.stored)) << entry.stored;
        EXPECT_TRUE(entry.stored.ends_with(".jpg")) << entry.stored;
    }
    const auto listed = list_trash_command(env);
    ASSERT_TRUE(listed);
    ASSERT_EQ((*listed)[0]["photos"].size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ((*listed)[0]["photos"][i]["name"], fs::path(paths[i]).filename().string());

    const auto undone = undo_trash_command(id, env);
    ASSERT_TRUE(undone) << undone.error();
    EXPECT_EQ(*undone, paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(read_file(paths[i]), i < 10 ? std::to_string(i) : fs::path(paths[i]).filename().string());
    EXPECT_TRUE(trash_is_bare());
}

// A photo that another process took away first (two windows trashing the same photos): the
// batch keeps no entry for it, nor for the photos after it, which never left home.
TEST_F(TrashPhotos, AMoveThatFailsLeavesNoEntryForAPhotoThatNeverCame) {
    const auto a = photo("a.jpg", "A");
    const auto b = photo("b.jpg", "B");
    const auto c = photo("c.jpg", "C");
    const auto elsewhere = dir.path() / "other batch";
    fs::create_directories(elsewhere);
    state.records = {record_for(a), record_for(b), record_for(c)};
    util::ScopedFileFaults taken_first([b, elsewhere](const util::FileAction& act) {
        if (act.step != util::FileStep::Rename || act.path != b) return 0;
        fs::rename(b, elsewhere / "1_b.jpg");
        return ENOENT;
    });
    const auto answer = trash_photos_command({a, b, c}, env);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), b + ": " + kNotFound);
    EXPECT_EQ(read_file(a), "A");
    EXPECT_EQ(read_file(c), "C");
    EXPECT_EQ(list_trash_command(env), json::array());
    EXPECT_TRUE(trash_is_bare());
    EXPECT_EQ(record_paths(), (std::vector<std::string>{a, b, c}));
    EXPECT_TRUE(state.trash_batches.empty());
}

TEST_F(TrashPhotos, BatchesOfTheSameMillisecondGetFoldersOfTheirOwn) {
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Folders for the next few seconds already stand, one of them a batch with a photo.
    for (auto t = now; t < now + 3000; ++t) write_file(trash() / std::to_string(t) / "not ours", "");
    write_file(trash() / std::to_string(now + 1) / "0_old.jpg", "OLD");
    write_file(trash() / std::to_string(now + 1) / "manifest.json", R"([["/old.jpg","0_old.jpg"]])");
    const auto a = photo("a.jpg", "A");

    const auto answer = trash_photos_command({a}, env);
    ASSERT_TRUE(answer) << answer.error();
    const std::string id = (*answer)["batch_id"];
    EXPECT_GE(std::stoll(id), now + 3000);
    EXPECT_EQ(names_in(trash() / id), (std::vector<std::string>{"0_a.jpg", "manifest.json"}));
    EXPECT_EQ(names_in(trash() / std::to_string(now + 1)),
              (std::vector<std::string>{"0_old.jpg", "manifest.json", "not ours"}));
}

TEST_F(TrashPhotos, EveryCommandAnswersAnUnknownDataFolderFirst) {
    folders.app_data.reset();
    const auto a = photo("a.jpg");
    EXPECT_EQ(trash_photos_command({a}, env).error(), "unknown path");
    EXPECT_EQ(list_trash_command(env).error(), "unknown path");
    EXPECT_EQ(empty_trash_command(env).error(), "unknown path");
    EXPECT_EQ(undo_trash_command("../x", env).error(), "unknown path");
    EXPECT_TRUE(fs::exists(a));
}

}  // namespace
