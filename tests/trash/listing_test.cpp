#include "trash/listing.hpp"

#include <cerrno>
#include <functional>

#include "support/bytes_read.hpp"
#include "trash/batch_manifest.hpp"
#include "trash/commands.hpp"
#include "trash/trash_folder.hpp"
#include "trash_fixture.hpp"
#include "util/injected_faults.hpp"
#include "util/system_error.hpp"

using namespace pelvor;
using namespace pelvor::trash;
using namespace pelvor::trash::testing;

namespace {

struct Listing : TrashTest {
    // A batch folder with the given manifest text and stored files.
    fs::path batch(const std::string& id, const std::string& manifest,
                   const std::vector<std::pair<std::string, std::string>>& files = {}) {
        const auto folder = trash() / id;
        fs::create_directories(folder);
        write_file(folder / "manifest.json", manifest);
        for (const auto& [name, bytes] : files) write_file(folder / name, bytes);
        return folder;
    }
};

TEST(BatchWhen, ReadsOnlyASignedDecimalNumber) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"1712345678901", 1712345678901},
        {"+12", 12},
        {"-5", -5},
        {"007", 7},
        {"abc", 0},
        {"+", 0},
        {"-", 0},
        {"", 0},
        {"12 ", 0},
        {" 12", 0},
        {"+-5", 0},
        {"1.5", 0},
        {"99999999999999999999", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& [id, when] : cases) EXPECT_EQ(batch_when(id), when) << id;
}

TEST_F(Listing, ListsEveryBatchNewestFirstWithItsPhotos) {
    batch("1000",
          R"([{"original":"/p/a.jpg","stored":"0_a.jpg","preview":"/cache/a.jpg"},)"
          R"({"original":"/p/b.jpg","stored":"1_b.jpg","preview":null}])",
          {{"0_a.jpg", "12345"}, {"1_b.jpg", "123"}});
    batch("3000", R"([["/p/gone.jpg","0_gone.jpg"]])");  // its stored file was deleted by hand
    batch("2000", "[]");
    batch("abc", "[]");
    batch("xyz", "[]");
    batch("broken", "[{]");
    fs::create_directories(trash() / "4000");  // no manifest
    write_file(trash() / "5000", "a loose file");

    const auto listed = list_trash_batches(trash());
    std::vector<std::string> ids;
    for (const auto& b : listed) ids.push_back(b.batch_id);
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ((std::vector<std::string>(ids.begin(), ids.begin() + 3)),
              (std::vector<std::string>{"3000", "2000", "1000"}));
    EXPECT_EQ(listed[3].when, 0);
    EXPECT_EQ(listed[4].when, 0);

    const auto answer = list_trash_command(env);
    ASSERT_TRUE(answer);
    const auto& oldest = (*answer)[2];
    const auto stored_a = (trash() / "1000" / "0_a.jpg").string();
    const auto stored_b = (trash() / "1000" / "1_b.jpg").string();
    EXPECT_EQ(oldest, json::parse(R"({"batch_id":"1000","when":1000,"photos":[)"
                                  R"({"stored_path":")" +
                                  stored_a +
                                  R"(","preview":"/cache/a.jpg",)"
                                  R"("original":"/p/a.jpg","name":"a.jpg","size":5},)"
                                  R"({"stored_path":")" +
                                  stored_b + R"(","preview":")" + stored_b +
                                  R"(",)"
                                  R"("original":"/p/b.jpg","name":"b.jpg","size":3}],"bytes":8})"));
    EXPECT_EQ((*answer)[0]["photos"][0]["size"], 0);
    EXPECT_EQ((*answer)[0]["bytes"], 0);
}

// A link in the trash, or a trash folder that is one, leads to somebody else's folder: nothing
// there is a batch, so nothing is listed, counted as freed or touched by an emptying.
TEST_F(Listing, ALinkIsNoBatchAndEmptyingFreesNothingThroughIt) {
    const auto album = dir.path() / "Pictures" / "album";
    const auto photo = album / "0_IMG_0001.jpg";
    write_file(photo, "a photo of the user's");
    write_file(album / "manifest.json", R"([["/p/IMG_0001.jpg","0_IMG_0001.jpg"]])");
    // Folders of the user's that would pass for an empty batch and for a spent one.
    write_file(album / "inner" / "manifest.json", "[]");
    fs::create_directories(album / "empty");

    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"a link among the batches",
         [&] {
             fs::create_directories(trash());
             fs::create_directory_symlink(album, trash() / "5000");
         }},
        {"the trash folder a link", [&] {
             fs::create_directories(trash().parent_path());
             fs::create_directory_symlink(album, trash());
         }}};
    for (const auto& [name, make] : cases) {
        fs::remove_all(trash());
        make();
        EXPECT_TRUE(list_trash_batches(trash()).empty()) << name;
        EXPECT_EQ(list_trash_command(env), CommandResult(json::array())) << name;
        EXPECT_EQ(empty_trash_command(env), CommandResult(json(0))) << name;
        EXPECT_EQ(read_file(photo), "a photo of the user's") << name;
        EXPECT_TRUE(fs::exists(album / "manifest.json")) << name;
        EXPECT_TRUE(fs::exists(album / "inner" / "manifest.json")) << name;
        EXPECT_TRUE(fs::exists(album / "empty")) << name;
    }
}

// A manifest grown past anything a batch holds is damaged: the listing passes over it and
// putting the batch back says so, without either reading its bytes.
TEST_F(Listing, AManifestPastItsBoundIsDamagedAndNotRead) {
    fs::create_directories(trash() / "1000");
    test::write_sparse_file(trash() / "1000" / "manifest.json", "[]", kManifestMaxBytes + 1);
    const auto read_before = test::bytes_read_by_process();
    EXPECT_TRUE(list_trash_batches(trash()).empty());
    const auto undone = undo_trash_command("1000", env);
    EXPECT_LT(test::bytes_read_by_process() - read_before, std::uint64_t{1} << 20);
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error(), "invalid manifest: the file is larger than 512 MiB");
    EXPECT_TRUE(fs::exists(trash() / "1000" / "manifest.json"));
}

TEST_F(Listing, EntriesThatNameNoFileOfTheBatchAreNotListed) {
    write_file(dir.path() / "secret.txt", "outside");
    batch("1", R"([["/p/a.jpg","../../secret.txt"],["relative.jpg","1_r.jpg"],["/p/c.jpg","2_c.jpg"]])",
          {{"2_c.jpg", "C"}});
    const auto listed = list_trash_batches(trash());
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_EQ(listed[0].photos.size(), 1u);
    EXPECT_EQ(listed[0].photos[0].original, "/p/c.jpg");
    EXPECT_EQ(listed[0].bytes, 1u);
}

TEST_F(Listing, NoTrashFolderListsNothingAndEmptiesToZero) {
    state.trash_batches["1"] = {record_for("/p/a.jpg")};
    EXPECT_EQ(list_trash_command(env), json::array());
    EXPECT_EQ(empty_trash_command(env), json(0));
    EXPECT_TRUE(state.trash_batches.empty());
}

TEST_F(Listing, EmptyingRemovesTheListedBatchesOnly) {
    batch("1000", R"([["/p/a.jpg","0_a.jpg"]])", {{"0_a.jpg", "1234"}, {"stray.tmp", "x"}});
    batch("2000", "[]");
    fs::create_directories(trash() / "3000");  // no manifest: not ours to delete
    write_file(trash() / "3000" / "keep.jpg", "K");
    write_file(trash() / "loose.jpg", "L");
    state.trash_batches["1000"] = {record_for("/p/a.jpg")};

    EXPECT_EQ(empty_trash_command(env), json(4));
    EXPECT_FALSE(fs::exists(trash() / "1000"));
    EXPECT_FALSE(fs::exists(trash() / "2000"));
    EXPECT_EQ(read_file(trash() / "3000" / "keep.jpg"), "K");
    EXPECT_EQ(read_file(trash() / "loose.jpg"), "L");
    EXPECT_TRUE(state.trash_batches.empty());
}

// After a crash a batch may name photos that never left home: they are not in the trash, and a
// batch with nothing else is not listed at all and goes at the next change to the trash.
TEST_F(Listing, PhotosThatNeverLeftHomeAreNotInTheTrash) {
    const auto home = (dir.path() / "home.jpg").string();
    write_file(home, "H");
    batch("1000", R"([[")" + home + R"(","0_home.jpg"],["/p/a.jpg","1_a.jpg"]])", {{"1_a.jpg", "A"}});
    batch("2000", R"([[")" + home + R"(","0_home.jpg"]])");
    fs::create_directories(trash() / "3000");  // made just before a crash, like these two
    write_file(trash() / "3000" / test::stale_temporary_name(), "[");
    // A copy a killed process left half written in a batch that stays.
    write_file(trash() / "1000" / test::stale_temporary_name(1), "half a photo");

    const auto listed = list_trash_batches(trash());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].batch_id, "1000");
    ASSERT_EQ(listed[0].photos.size(), 1u);
    EXPECT_EQ(listed[0].photos[0].original, "/p/a.jpg");

    tidy_trash(trash());
    EXPECT_EQ(test::entry_names(trash()), std::vector<std::string>{"1000"});
    EXPECT_EQ(test::entry_names(trash() / "1000"), (std::vector<std::string>{"1_a.jpg", "manifest.json"}));
    EXPECT_EQ(read_file(home), "H");
}

// An emptying takes a batch out of the list by renaming it to a temporary name before deleting
// it: what a killed one left is never listed or put back, and the next emptying finishes it.
TEST_F(Listing, ABatchCaughtWhileBeingEmptiedIsGoneFromTheList) {
    batch("1000", R"([["/p/a.jpg","0_a.jpg"]])", {{"0_a.jpg", "A"}});
    const std::string stale = test::stale_temporary_name();
    const std::string running = util::temporary_name();  // another emptying, still at work
    for (const auto& doomed : {stale, running})
        batch(doomed, R"([["/p/b.jpg","0_b.jpg"],["/p/c.jpg","1_c.jpg"]])", {{"1_c.jpg", "C"}});

    const auto listed = list_trash_command(env);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0]["batch_id"], "1000");
    for (const auto& doomed : {stale, running})
        EXPECT_EQ(undo_trash_command(doomed, env).error(), "invalid batch id");
    EXPECT_FALSE(fs::exists("/p/c.jpg"));

    EXPECT_EQ(empty_trash_command(env), json(1));
    EXPECT_EQ(test::entry_names(trash()), std::vector<std::string>{running});
}

TEST_F(Listing, EmptyingStopsAtTheFirstFolderThatCannotBeRemoved) {
    batch("3000", "[]");
    const auto stuck = batch("2000", "[]");
    batch("1000", "[]");
    state.trash_batches["2000"] = {record_for("/p/a.jpg")};
    util::set_file_fault_hook([stuck](const util::FileAction& a) {
        return a.step == util::FileStep::Rename && a.path == stuck ? EBUSY : 0;
    });

    const auto answer = empty_trash_command(env);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), util::system_error_text(EBUSY));
    EXPECT_FALSE(fs::exists(trash() / "3000"));
    EXPECT_TRUE(fs::exists(trash() / "2000"));
    EXPECT_TRUE(fs::exists(trash() / "1000"));
    EXPECT_EQ(state.trash_batches.size(), 1u);
}

// An emptying that stops after it deleted photos for good says so, with how many and how many
// bytes went: those of the batches before the one it stopped at, and what went of that one.
TEST_F(Listing, AnEmptyingThatStopsSaysWhatItDeletedForGood) {
    batch("3000", R"([["/p/a.jpg","0_a.jpg"],["/p/b.jpg","1_b.jpg"]])",
          {{"0_a.jpg", "AAAA"}, {"1_b.jpg", "BB"}});
    batch("2000", R"([["/p/c.jpg","0_c.jpg"]])", {{"0_c.jpg", "C"}});
    batch("1000", R"([["/p/d.jpg","0_d.jpg"]])", {{"0_d.jpg", "DDDDDDDD"}});
    state.trash_batches["3000"] = {record_for("/p/a.jpg"), record_for("/p/b.jpg")};
    state.trash_batches["1000"] = {record_for("/p/d.jpg")};
    // The second batch's folder stays once its files have gone.
    int folders = 0;
    util::ScopedFileFaults faults([&](const util::FileAction& a) {
        return a.step == util::FileStep::Remove && a.path.parent_path() == trash() && ++folders == 2 ? EIO
                                                                                                     : 0;
    });

    const auto answer = empty_trash_command(env);
    ASSERT_FALSE(answer);
    ASSERT_TRUE(answer.error().starts_with(kPartlyEmptied)) << answer.error();
    EXPECT_EQ(json::parse(answer.error().substr(kPartlyEmptied.size())),
              (json{{"error", util::system_error_text(EIO)}, {"photos", 3}, {"bytes", 7}}));
    const auto listed = list_trash_batches(trash());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].batch_id, "1000");
    EXPECT_EQ(read_file(trash() / "1000" / "0_d.jpg"), "DDDDDDDD");
    // The records of the photos deleted for good go with them; those still in the trash stay.
    EXPECT_EQ(state.trash_batches.size(), 1u);
    EXPECT_TRUE(state.trash_batches.contains("1000"));
}

}  // namespace
