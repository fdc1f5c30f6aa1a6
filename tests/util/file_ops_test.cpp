/*
 * Exercises the file layer's tree removal, whole-file reading with an optional size bound, reading
 * relative to an open folder, and content comparison. Each failure is checked by the errno its
 * error carries, so a change that reports a different cause fails here even when the call still
 * fails.
 */
#include "util/file_ops.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "support/temp_dir.hpp"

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
    // Links inside the batch, and a batch that is itself a link (trash/2), all point at outside,
    // which must survive every removal.
    fs::create_directory_symlink(outside, batch / "folder-link");
    fs::create_symlink(outside / "keep.jpg", batch / "file-link");
    fs::create_directory_symlink(outside, dir.path() / "trash" / "2");

    ASSERT_TRUE(util::remove_tree(batch));
    // symlink_status looks at the entry itself, so a link left behind would still count here;
    // exists on the bare path would follow it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(batch)));
    ASSERT_TRUE(util::remove_tree(dir.path() / "trash" / "2"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "trash" / "2")));
    EXPECT_EQ(read_text(outside / "keep.jpg"), "K");

    // Removing what is already gone is an error with ENOENT, not a quiet success.
    auto missing = util::remove_tree(batch);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), ENOENT);
}

TEST(FileOps, ReadsWholeFilesAndComparesThem) {
    TempDir dir;
    std::string big(200000, 'b');
    // a and same match, while other differs from them only in its last byte, 199999, so a
    // comparison that stops before the end would wrongly call them equal.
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
    // The hard link shares a's inode and must compare equal.
    EXPECT_EQ(util::same_content(dir.path() / "a", dir.path() / "link"), true);
    EXPECT_EQ(util::same_content(dir.path() / "a", dir.path() / "other"), false);
    // A missing file gives an error carrying ENOENT, not false.
    EXPECT_EQ(util::same_content(dir.path() / "a", dir.path() / "none").error().value(), ENOENT);
}

// A file read up to a bound: one byte more and it fails as too large; a file held in a folder
// is never read through a link.
TEST(FileOps, ReadsUpToABoundAndNotThroughALinkInAFolder) {
    TempDir dir;
    write_text(dir.path() / "ten", "0123456789");
    fs::create_symlink(dir.path() / "ten", dir.path() / "link");
    EXPECT_EQ(util::read_file(dir.path() / "ten", 10).value_or(""), "0123456789");
    EXPECT_EQ(util::read_file(dir.path() / "ten", 9).error().value(), EFBIG);

    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(util::read_file_at(folder, "ten", 10).value_or(""), "0123456789");
    EXPECT_EQ(util::read_file_at(folder, "ten", 9).error().value(), EFBIG);
    EXPECT_EQ(util::read_file_at(folder, "link").error().value(), ELOOP);
    EXPECT_EQ(util::read_file_at(folder, "none").error().value(), ENOENT);
    ::close(folder);
}

}  // namespace
