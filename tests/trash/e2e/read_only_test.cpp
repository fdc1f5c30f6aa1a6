// Photos in a folder whose names cannot change: trashing answers the system's error and leaves
// the photos, the list and the trash folder as they were, every time it is tried.
#include <gtest/gtest.h>

#include "trash/e2e/trash_world.hpp"

namespace pelvor::test {
namespace {

void trash_from_read_only_folder(TrashWorld& world) {
    const auto paths = world.make_photos(8);  // two in each of the folders a, b, c and d
    const auto locked = world.photos / "b";
    // The seam plays the file system's refusal, so the test means the same when run as root.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    HarnessClient h(world.options({{"PELVOR_HARNESS_READ_ONLY", locked.string()}}));
    const auto before = h.call("list_trash");
    ASSERT_TRUE(before.ok) << before.err.value_or("");

    // A photo that can move, then one that cannot: the first comes back.
    const std::vector<std::string> request{paths[0], paths[1], paths[2]};
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto answer = h.call("trash_photos", {{"paths", request}});
        ASSERT_FALSE(answer.ok) << attempt;
        EXPECT_EQ(answer.err, paths[1] + ": Permission denied (os error 13)") << attempt;
        EXPECT_EQ(h.call("list_trash").ok, before.ok) << attempt;
        EXPECT_TRUE(folder_is_bare(world.trash())) << attempt;
        for (const auto& [path, content] : world.bytes) EXPECT_EQ(read_text(path), content) << path;
        EXPECT_TRUE(temporaries_below(world.photos).empty());
    }
    EXPECT_EQ(h.finish(), 0);
    fs::permissions(locked, fs::perms::owner_all);
}

TEST(TrashReadOnly, APhotoThatCannotLeaveItsFolderStaysAndNothingIsLeft) {
    TrashWorld world;
    trash_from_read_only_folder(world);
}

TEST(TrashReadOnly, AcrossFileSystemsTheCopyIsRemovedAgain) {
    ShmDir shm;
    if (!shm.path()) GTEST_SKIP() << "no second writable file system at /dev/shm";
    TrashWorld world(*shm.path());
    trash_from_read_only_folder(world);
}

}  // namespace
}  // namespace pelvor::test
