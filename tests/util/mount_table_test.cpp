// Which places lie on a network or FUSE file system is read from the mount table by the path's
// text: the deepest mount point that holds it decides, a later mount over the same point hides the
// earlier, and the table's escapes are undone.
#include "util/mount_table.hpp"

#include <gtest/gtest.h>

#include "support/fat_card.hpp"
#include "util/sweeper.hpp"

namespace {

using pelvor::util::MountTable;

TEST(MountTable, TheDeepestMountThatHoldsAPathTellsItsKind) {
    const auto table = MountTable::parse(
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "30 27 0:27 / /dev/shm rw - tmpfs tmpfs rw\n"
        "40 27 0:40 / /mnt/nas rw,relatime shared:7 - nfs4 server:/photos rw\n"
        "41 40 0:41 / /mnt/nas/local rw - ext4 /dev/vdb rw\n"
        "42 27 0:42 / /media/card\\040one rw,nosuid - fuse.fusefat /dev/fuse rw,user_id=0\n"
        "43 27 0:43 / /home/u/remote rw - fuse.sshfs u@host: rw\n"
        "44 27 0:44 / /mnt/ntfs rw - fuseblk /dev/sdc1 rw\n"
        "45 27 0:45 / /mnt/later rw - cifs //server/share rw\n"
        "46 27 0:46 / /mnt/later rw - ext4 /dev/vdc rw\n"
        "a line the kernel never writes\n");
    const std::pair<const char*, bool> cases[] = {
        {"/home/u/Pictures/a.jpg", false},
        {"/dev/shm/x", false},
        {"/mnt/nas", true},
        {"/mnt/nas/2024/a.jpg", true},
        {"/mnt/nas/local/a.jpg", false},  // a disk mounted inside the share
        {"/mnt/nasty/a.jpg", false},      // a name that only begins like the share's
        {"/media/card one/DCIM/a.jpg", true},
        {"/media/card/a.jpg", false},
        {"/home/u/remote/a.jpg", true},
        {"/home/u/remote/../Pictures/a.jpg", false},  // taken as written, tidied first
        {"/mnt/ntfs/a.jpg", true},
        {"/mnt/later/a.jpg", false},  // the disk mounted over the share hides it
    };
    for (const auto& [path, network] : cases) EXPECT_EQ(table.on_network(path), network) << path;
    EXPECT_FALSE(MountTable::parse("").on_network("/mnt/nas/a.jpg"));
}

// A real FAT card through FUSE, where this machine can mount one, is a place that may stop
// answering: the table this process reads says so.
TEST(MountTable, AFuseCardMountedNowIsTold) {
    pelvor::test::FatCard card;
    if (!card.path()) GTEST_SKIP() << "no FAT card through FUSE here: " << card.why_not();
    EXPECT_TRUE(MountTable::read().on_network(*card.path() / "DCIM" / "a.jpg"));
    EXPECT_TRUE(pelvor::util::on_network_file_system(*card.path()));
    EXPECT_FALSE(MountTable::read().on_network(card.path()->parent_path()));
}

}  // namespace
