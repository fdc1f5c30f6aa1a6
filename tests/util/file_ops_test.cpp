#include "util/file_ops.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/temp_dir.hpp"
#include "util/temporaries.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelvor;
using pelvor::test::entry_names;
using pelvor::test::read_text;
using pelvor::test::TempDir;
using pelvor::test::write_text;

TEST(FileOps, RemoveTreeNeverFollowsLinks) {
    TempDir dir;
    const auto outside = dir.path() / "outside";
    write_text(outside / "keep.jpg", "K");
    const auto batch = dir.path() / "trash" / "1";
    write_text(batch / "0_a.jpg", "A");
    write_text(batch / "sub" / "deep.jpg", "D");
    fs::create_directory_symlink(outside, batch / "folder-link");
    fs::create_symlink(outside / "keep.jpg", batch / "file-link");
    fs::create_directory_symlink(outside, dir.path() / "trash" / "2");

    ASSERT_TRUE(util::remove_tree(batch));
    EXPECT_FALSE(fs::exists(fs::symlink_status(batch)));
    ASSERT_TRUE(util::remove_tree(dir.path() / "trash" / "2"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "trash" / "2")));
    EXPECT_EQ(read_text(outside / "keep.jpg"), "K");

    auto missing = util::remove_tree(batch);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), ENOENT);
}

TEST(FileOps, ReadsWholeFilesAndComparesThem) {
    TempDir dir;
    std::string big(200000, 'b');
    big[123456] = 'c';
    write_text(dir.path() / "a", big);
    write_text(dir.path() / "same", big);
    big[199999] = 'd';
    write_text(dir.path() / "other", big);
    fs::create_hard_link(dir.path() / "a", dir.path() / "link");

    EXPECT_EQ(util::read_file(dir.path() / "same").value_or(""), read_text(dir.path() / "a"));
    EXPECT_EQ(util::read_file(dir.path() / "none").error().value(), ENOENT);
    EXPECT_EQ(util::read_file(dir.path()).error().value(), EISDIR);
    EXPECT_EQ(util::same_content(dir.path() / "a", dir.path() / "same"), true);
    EXPECT_EQ(util::same_content(dir.path() / "a", dir.path() / "link"), true);
    EXPECT_EQ(util::same_content(dir.path() / "a", dir.path() / "other"), false);
    EXPECT_EQ(util::same_content(dir.path() / "a", dir.path() / "none").error().value(), ENOENT);
}

// A process id that no process holds any more: a child that has ended and been reaped.
long ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(Temporaries, OnlyThoseOfEndedProcessesAreStale) {
    const std::string prefix(util::kTemporaryPrefix);
    const std::string mine = util::temporary_name();
    EXPECT_TRUE(util::is_temporary_name(mine));
    EXPECT_NE(mine, util::temporary_name());
    const auto ended = std::to_string(ended_process());
    EXPECT_FALSE(util::is_stale_temporary(mine));
    EXPECT_FALSE(util::is_stale_temporary(prefix + "1-00ff"));  // a process that runs
    EXPECT_TRUE(util::is_stale_temporary(prefix + ended + "-00ff"));
    for (const std::string& name : {prefix + ended, prefix + "-" + ended + "-1", prefix + "x-1",
                                    std::string("cache.json"), std::string()})
        EXPECT_FALSE(util::is_stale_temporary(name)) << name;
}

TEST(Temporaries, TheSweepRemovesStaleOnesAndFoldersOnlyWhenAsked) {
    TempDir dir;
    const std::string prefix(util::kTemporaryPrefix);
    const auto ended = std::to_string(ended_process());
    const std::string stale_file = prefix + ended + "-0001";
    const std::string stale_folder = prefix + ended + "-0002";
    const std::string live = util::temporary_name();
    write_text(dir.path() / stale_file, "half a copy");
    write_text(dir.path() / stale_folder / "0_a.jpg", "A");
    write_text(dir.path() / live, "being written");
    write_text(dir.path() / "photo.jpg", "P");

    const auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    util::remove_stale_temporaries(dir.path());
    EXPECT_EQ(entry_names(dir.path()), sorted({live, stale_folder, "photo.jpg"}));
    util::remove_stale_temporaries(dir.path(), true);
    EXPECT_EQ(entry_names(dir.path()), sorted({live, "photo.jpg"}));
}

}  // namespace
