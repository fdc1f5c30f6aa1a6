#include <gtest/gtest.h>

#include "shell/commands.hpp"
#include "shell_fixture.hpp"
#include "util/file_faults.hpp"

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
    TempDir dir;
    const auto folders = folders_in(dir.path());
    const auto previews = *folders.local_data / "previews";
    write_file(previews / "a.jpg", "1");
    write_file(*folders.local_data / "scans" / "cache.json", "{}");
    // The previews folder is read-only, as for a user without write permission there.
    util::ScopedFileFaults read_only([previews](const util::FileAction& a) {
        return a.step == util::FileStep::Remove && a.path.parent_path() == previews ? EACCES : 0;
    });
    EXPECT_EQ(clear_cache_command(folders),
              CommandResult(std::unexpected(std::string("Permission denied (os error 13)"))));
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
