#include <cerrno>

#include "trash/commands.hpp"
#include "trash/manifest.hpp"
#include "trash_fixture.hpp"
#include "util/system_error.hpp"

using namespace pelvor;
using namespace pelvor::trash;
using namespace pelvor::trash::testing;

namespace {

const std::string not_found = util::system_error_text(ENOENT);

struct UndoTrash : TrashTest {
    // Trashes the paths and answers the new batch id.
    std::string trash_now(const std::vector<std::string>& paths) {
        const auto answer = trash_photos_command(paths, env);
        EXPECT_TRUE(answer) << answer.error();
        return answer ? (*answer)["batch_id"].get<std::string>() : "";
    }
    std::vector<ManifestEntry> manifest_of(const std::string& id) {
        return read_trash_manifest(read_file(trash() / id / "manifest.json")).value_or(std::vector<ManifestEntry>{});
    }
};

TEST_F(UndoTrash, PutsFilesAndRecordsBack) {
    const auto a = photo("x/a.jpg", "A");
    const auto b = photo("y/b.jpg", "B");
    const auto c = photo("c.jpg", "C");
    state.records = {record_for(a), record_for(b), record_for(c)};
    const auto id = trash_now({a, b});
    fs::remove_all(fs::path(b).parent_path());  // the folder was deleted meanwhile

    EXPECT_EQ(undo_trash_command(id, env), json(2));
    EXPECT_EQ(read_file(a), "A");
    EXPECT_EQ(read_file(b), "B");
    EXPECT_FALSE(fs::exists(trash() / id));
    EXPECT_EQ(record_paths(), (std::vector<std::string>{c, a, b}));  // returned at the end
    EXPECT_TRUE(state.trash_batches.empty());
}

TEST_F(UndoTrash, WithoutKeptRecordsOnlyTheFilesReturn) {
    const auto a = photo("a.jpg", "A");
    const auto id = trash_now({a});
    state.trash_batches.clear();  // as after a restart
    state.records = {record_for("/p/other.jpg")};
    EXPECT_EQ(undo_trash_command(id, env), json(1));
    EXPECT_EQ(read_file(a), "A");
    EXPECT_EQ(record_paths(), std::vector<std::string>{"/p/other.jpg"});

    // An empty batch returns its (empty) records and goes.
    const auto empty = trash_now({});
    EXPECT_EQ(undo_trash_command(empty, env), json(0));
    EXPECT_FALSE(fs::exists(trash() / empty));
}

TEST_F(UndoTrash, OnlyAPlainFolderNameIsABatchId) {
    const auto a = photo("a.jpg", "A");
    const auto id = trash_now({a});
    fs::create_directories(trash() / "x");
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../trash/" + id, "a/b", "a\\b", "a..b",
                                                           "/" + id, std::string("x\0y", 3)})
        EXPECT_EQ(undo_trash_command(bad, env).error(), "invalid batch id") << bad;
    // A single full stop is fine; such a batch simply does not exist.
    EXPECT_EQ(undo_trash_command("1.5", env).error(), not_found);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(trash() / id / "0_a.jpg"));
}

TEST_F(UndoTrash, NeverOverwritesAFileNowAtTheOriginalPath) {
    const auto a = photo("a.jpg", "A");
    const auto b = photo("b.jpg", "B");
    state.records = {record_for(a), record_for(b)};
    const auto id = trash_now({a, b});
    write_file(a, "NEW");

    const auto answer = undo_trash_command(id, env);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find(a), std::string::npos) << answer.error();
    EXPECT_EQ(read_file(a), "NEW");
    EXPECT_EQ(read_file(b), "B");
    EXPECT_EQ(manifest_of(id), (std::vector<ManifestEntry>{{a, "0_a.jpg", std::nullopt}}));
    EXPECT_EQ(read_file(trash() / id / "0_a.jpg"), "A");
    EXPECT_EQ(record_paths(), std::vector<std::string>{b});
    EXPECT_EQ(state.trash_batches.at(id).size(), 1u);

    fs::remove(a);
    EXPECT_EQ(undo_trash_command(id, env), json(1));
    EXPECT_EQ(read_file(a), "A");
    EXPECT_EQ(record_paths(), (std::vector<std::string>{b, a}));
}

TEST_F(UndoTrash, AFailedMoveKeepsTheRestAsABatchThatCanBePutBackLater) {
    const auto a = photo("a.jpg", "A");
    const auto b = photo("b.jpg", "B");
    const auto c = photo("c.jpg", "C");
    state.records = {record_for(a), record_for(b), record_for(c)};
    const auto id = trash_now({a, b, c});
    const auto stuck = trash() / id / "1_b.jpg";
    set_fault_hook([stuck](FileOp op, const fs::path& p) {
        return p == stuck && (op == FileOp::rename || op == FileOp::copy) ? EIO : 0;
    });

    const auto answer = undo_trash_command(id, env);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), util::system_error_text(EIO));
    EXPECT_EQ(read_file(a), "A");
    EXPECT_FALSE(fs::exists(b));
    EXPECT_FALSE(fs::exists(c));  // not tried after the failure
    EXPECT_EQ(manifest_of(id), (std::vector<ManifestEntry>{{b, "1_b.jpg", std::nullopt}, {c, "2_c.jpg", std::nullopt}}));
    EXPECT_EQ(record_paths(), std::vector<std::string>{a});

    set_fault_hook(nullptr);
    EXPECT_EQ(undo_trash_command(id, env), json(2));
    EXPECT_EQ(record_paths(), (std::vector<std::string>{a, b, c}));
    EXPECT_FALSE(fs::exists(trash() / id));
}

TEST_F(UndoTrash, RefusesEntriesThatPointOutsideTheBatchOrNowhere) {
    const auto victim = photo("victim.jpg", "V");
    const auto folder = trash() / "7";
    write_file(folder / "0_ok.jpg", "OK");
    write_file(folder / "2_rel.jpg", "R");
    const auto ok_path = (dir.path() / "back" / "ok.jpg").string();
    write_file(folder / "manifest.json",
               write_trash_manifest({{ok_path, "0_ok.jpg", std::nullopt},
                                     {(dir.path() / "stolen.jpg").string(), "../../../photos/victim.jpg", std::nullopt},
                                     {"rel.jpg", "2_rel.jpg", std::nullopt}}));

    const auto answer = undo_trash_command("7", env);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("rel.jpg"), std::string::npos) << answer.error();
    EXPECT_EQ(read_file(ok_path), "OK");
    EXPECT_EQ(read_file(victim), "V");
    EXPECT_FALSE(fs::exists(dir.path() / "stolen.jpg"));
    EXPECT_EQ(manifest_of("7").size(), 2u);
}

}  // namespace
