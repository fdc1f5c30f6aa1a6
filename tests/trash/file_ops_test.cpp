/*
 * Tests move_file and remove_tree on files under the fixture's temporary folder. A rename either
 * replaces an existing target or, with AtTarget::keep, refuses it with EEXIST. The copy path is
 * forced by a hook that fails renames with EXDEV, and must keep bytes, mode and modification time,
 * leaving no stray names. remove_tree deletes links themselves and never what they point to.
 */
#include <sys/stat.h>

#include <cerrno>

#include "trash/file_ops.hpp"
#include "trash_fixture.hpp"

using namespace pelvor::trash;
using namespace pelvor::trash::testing;

namespace {

// Files in a folder, names only, so stray temporary files show.
std::vector<std::string> names_in(const fs::path& folder) {
    // directory_iterator gives no set order, so the names are sorted before tests compare them.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

void force_copy_path() {
    // EXDEV on every rename makes move_file copy as if across file systems; every other step gets
    // zero and proceeds.
    set_fault_hook([](FileOp op, const fs::path&) { return op == FileOp::rename ? EXDEV : 0; });
}

struct FileOps : TrashTest {};

TEST_F(FileOps, RenameReplacesOrKeepsAnExistingTarget) {
    const auto a = photo("a.jpg", "A");
    const auto b = photo("b.jpg", "B");
    const auto c = photo("c.jpg", "C");
    ASSERT_TRUE(move_file(a, b));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(read_file(b), "A");

    // b already exists, so keep fails with EEXIST and neither file changes.
    auto kept = move_file(c, b, AtTarget::keep);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().value(), EEXIST);
    EXPECT_EQ(read_file(b), "A");
    EXPECT_EQ(read_file(c), "C");
}

TEST_F(FileOps, MissingSourceFailsAndCreatesNothing) {
    const auto target = dir.path() / "photos" / "t.jpg";
    fs::create_directories(target.parent_path());
    // Both modes must fail alike and leave the target folder empty.
    for (auto mode : {AtTarget::replace, AtTarget::keep}) {
        auto moved = move_file(dir.path() / "photos" / "none.jpg", target, mode);
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().value(), ENOENT);
        EXPECT_TRUE(names_in(target.parent_path()).empty());
    }
}

TEST_F(FileOps, CopyPathKeepsBytesModeAndTimes) {
    std::string bytes(3 << 20, '\0');
    // i / 4096 shifts the pattern per 4096-byte block: byte 0 is 0 and byte 4096 is (28672 + 1)
    // mod 256 = 1, where i * 7 alone would give 0 for both, so a misplaced block shows.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    const auto from = photo("big.jpg", bytes);
    ::chmod(from.c_str(), 0640);
    // About 3000 days back, so a copy stamped with the current time fails the check below.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 3000);
    fs::last_write_time(from, when);
    const auto to = dir.path() / "elsewhere" / "big.jpg";
    fs::create_directories(to.parent_path());

    force_copy_path();
    ASSERT_TRUE(move_file(from, to));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(read_file(to), bytes);
    // 0640 is owner read and write plus group read.
    EXPECT_EQ(fs::status(to).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fs::last_write_time(to), when);
    // Only the final name, so a temporary left from the copy would show.
    EXPECT_EQ(names_in(to.parent_path()), std::vector<std::string>{"big.jpg"});
}

TEST_F(FileOps, CopyPathFailuresLeaveTheSourceOrBothCopies) {
    const auto from = photo("a.jpg", "A");
    const auto taken = photo("taken.jpg", "T");
    force_copy_path();
    // A kept target is never replaced, also when the bytes had to be copied.
    auto kept = move_file(from, taken, AtTarget::keep);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().value(), EEXIST);
    EXPECT_EQ(read_file(taken), "T");
    EXPECT_EQ(read_file(from), "A");
    // The refused keep on the copy path leaves no temporary beside the two files.
    EXPECT_EQ(names_in(fs::path(from).parent_path()), (std::vector<std::string>{"a.jpg", "taken.jpg"}));

    // When the source cannot be deleted after the copy, the move fails and both copies stay.
    set_fault_hook([](FileOp op, const fs::path&) {
        // The copy succeeds, then deleting the source fails, so both files hold "A".
        return op == FileOp::rename ? EXDEV : op == FileOp::delete_source ? EACCES : 0;
    });
    const auto to = dir.path() / "b.jpg";
    auto moved = move_file(from, to);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().value(), EACCES);
    EXPECT_EQ(read_file(from), "A");
    EXPECT_EQ(read_file(to), "A");
}

TEST_F(FileOps, MovesAcrossFileSystems) {
    // /dev/shm is a memory file system on most Linux machines: a rename onto it fails with EXDEV.
    const fs::path shm = "/dev/shm";
    struct stat a, b;
    // Skips unless /dev/shm exists, is writable and is on another device than the temporary
    // folder.
    if (::stat(shm.c_str(), &a) != 0 || ::stat(dir.path().c_str(), &b) != 0 || a.st_dev == b.st_dev ||
        ::access(shm.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    // Its folder is never used; its name keeps the folder on /dev/shm apart from other runs.
    TempDir other_root;  // only for a unique name
    const auto other = shm / other_root.path().filename();
    fs::create_directories(other);
    const auto from = photo("x.jpg", std::string(100000, 'x'));
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(500);
    fs::last_write_time(from, when);

    const auto there = other / "x.jpg";
    const bool there_ok = static_cast<bool>(move_file(from, there, AtTarget::keep));
    // The way back is tried only if the first move succeeded.
    const bool back_ok = there_ok && static_cast<bool>(move_file(there, from, AtTarget::keep));
    const bool content_ok = read_file(from) == std::string(100000, 'x');
    const bool time_ok = fs::exists(from) && fs::last_write_time(from) == when;
    // Results are gathered first, so the folder on /dev/shm is removed before any check reports.
    std::error_code ec;
    fs::remove_all(other, ec);
    EXPECT_TRUE(there_ok);
    EXPECT_TRUE(back_ok);
    EXPECT_TRUE(content_ok);
    EXPECT_TRUE(time_ok);
}

TEST_F(FileOps, RemoveTreeNeverFollowsLinks) {
    const auto outside = dir.path() / "outside";
    write_file(outside / "keep.jpg", "K");
    const auto batch = dir.path() / "trash" / "1";
    write_file(batch / "0_a.jpg", "A");
    write_file(batch / "sub" / "deep.jpg", "D");
    // Links to a folder, to a file, and a batch root that is itself a link, all pointing outside.
    fs::create_directory_symlink(outside, batch / "folder-link");
    fs::create_symlink(outside / "keep.jpg", batch / "file-link");
    fs::create_directory_symlink(outside, dir.path() / "trash" / "2");

    ASSERT_TRUE(remove_tree(batch));
    // symlink_status sees a link even when its target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(batch)));
    ASSERT_TRUE(remove_tree(dir.path() / "trash" / "2"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "trash" / "2")));
    // Neither the links inside nor the linked root reached the outside file.
    EXPECT_EQ(read_file(outside / "keep.jpg"), "K");

    // The tree is gone, so a second removal reports ENOENT.
    auto missing = remove_tree(batch);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), ENOENT);
}

}  // namespace
