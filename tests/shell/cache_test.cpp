#include <gtest/gtest.h>
#include <unistd.h>

#include "shell/commands.hpp"
#include "shell_fixture.hpp"

namespace pelvor::shell::test {
namespace {

json usage(std::uint64_t pb, std::uint64_t pf, std::uint64_t sb, std::uint64_t sf) {
    return {{"previews_bytes", pb}, {"previews_files", pf}, {"scans_bytes", sb}, {"scans_files", sf}};
}

TEST(Cache, FirstStartHasNothingToMeasureOrDelete) {
    TempDir dir;
    const auto folders = folders_in(dir.path());
    EXPECT_EQ(cache_usage_command(folders), usage(0, 0, 0, 0));
    EXPECT_EQ(clear_cache_command(folders), usage(0, 0, 0, 0));
    EXPECT_FALSE(std::filesystem::exists(*folders.local_data));
}

TEST(Cache, CountsAndDeletesOnlyRegularFilesOneLevelDeep) {
    TempDir dir;
    const auto folders = folders_in(dir.path());
    const auto previews = *folders.local_data / "previews";
    const auto scans = *folders.local_data / "scans";
    write_file(previews / "a.jpg", "12345");
    write_file(previews / "b.jpg", "123");
    write_file(previews / "imported-x.bin", "1");
    write_file(previews / "sub" / "inner.jpg", "1234567890");  // not counted, not deleted
    write_file(scans / "cache.json", "{}");
    write_file(dir / "outside.txt", "0123456789");
    std::filesystem::create_symlink(dir / "outside.txt", scans / "link.json");  // not counted, not deleted

    const auto before = usage(9, 3, 2, 1);
    EXPECT_EQ(cache_usage_command(folders), before);
    EXPECT_EQ(clear_cache_command(folders), before);
    EXPECT_EQ(cache_usage_command(folders), usage(0, 0, 0, 0));
    EXPECT_TRUE(std::filesystem::exists(previews / "sub" / "inner.jpg"));
    EXPECT_TRUE(std::filesystem::is_symlink(scans / "link.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "outside.txt"));
}

TEST(Cache, AFileThatCannotBeDeletedStopsWithTheSystemText) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may delete from a read-only folder";
    TempDir dir;
    const auto folders = folders_in(dir.path());
    const auto previews = *folders.local_data / "previews";
    write_file(previews / "a.jpg", "1");
    write_file(*folders.local_data / "scans" / "cache.json", "{}");
    std::filesystem::permissions(previews,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(clear_cache_command(folders),
              CommandResult(std::unexpected(std::string("Permission denied (os error 13)"))));
    std::filesystem::permissions(previews, std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::exists(previews / "a.jpg"));
    EXPECT_TRUE(std::filesystem::exists(*folders.local_data / "scans" / "cache.json"));
}

TEST(Cache, NoLocalDataFolder) {
    platform::Folders none;
    EXPECT_EQ(cache_usage_command(none), usage(0, 0, 0, 0));
    EXPECT_EQ(clear_cache_command(none), CommandResult(std::unexpected(std::string("no_cache_dir"))));
}

}  // namespace
}  // namespace pelvor::shell::test
