/*
 * Tests cache_usage_command and clear_cache_command against folders made by folders_in, covering
 * what they count and delete in the "previews" and "scans" folders under local_data and what they
 * must leave alone. Each test lays out files, then compares the JSON each command returns with
 * usage(...). Clearing answers the byte and file counts of what it removed, so a usage call made
 * after it reads all zeros. Failures come back as an unexpected CommandResult carrying the error
 * text.
 */
#include <gtest/gtest.h>

#include "shell/commands.hpp"
#include "shell_fixture.hpp"
#include "util/file_faults.hpp"
#include "util/temporaries.hpp"

namespace pelvor::shell::test {
namespace {

// Builds the expected answer: bytes and files for previews, then for scans, in argument order.
json usage(std::uint64_t pb, std::uint64_t pf, std::uint64_t sb, std::uint64_t sf) {
    return {{"previews_bytes", pb}, {"previews_files", pf}, {"scans_bytes", sb}, {"scans_files", sf}};
}

TEST(Cache, FirstStartHasNothingToMeasureOrDelete) {
    TempDir dir;
    const auto folders = folders_in(dir.path());
    EXPECT_EQ(cache_usage_command(folders), usage(0, 0, 0, 0));
    EXPECT_EQ(clear_cache_command(folders), usage(0, 0, 0, 0));
    // Neither command creates the local data folder when it is missing.
    EXPECT_FALSE(std::filesystem::exists(*folders.local_data));
}

// A name the program gives a rendition: a SHA-256 digest in hexadecimal.
std::string digest_name(char digit) { return std::string(64, digit) + ".jpg"; }

TEST(Cache, CountsAndDeletesOnlyItsOwnFilesOneLevelDeep) {
    TempDir dir;
    const auto folders = folders_in(dir.path());
    const auto previews = *folders.local_data / "previews";
    const auto scans = *folders.local_data / "scans";
    write_file(previews / digest_name('a'), "12345");
    write_file(previews / ("imported-" + std::string(64, 'b') + ".bin"), "123");
    write_file(previews / ("imported-thumb-" + std::string(64, 'c') + ".bin"), "1");
    write_file(previews / "imported-00000000000004d2-3.bin", "12");
    write_file(previews / (std::string(util::kTemporaryPrefix) + "1-0123456789abcdef"), "1");
    write_file(previews / "sub" / digest_name('d'), "1234567890");  // not counted, not deleted
    write_file(scans / "cache.json", "{}");
    write_file(scans / "thumbnails.bin", "123");
    write_file(scans / "embeddings.bin", "1234");
    write_file(dir / "outside.txt", "0123456789");
    std::filesystem::create_symlink(dir / "outside.txt", scans / "cache.json.old");
    std::filesystem::create_symlink(dir / "outside.txt", previews / digest_name('e'));
    // What the program never writes there is somebody else's: neither counted nor deleted.
    const std::vector<std::filesystem::path> strangers{
        previews / "holiday.jpg", previews / (digest_name('A')), previews / "imported-notes.bin",
        scans / "notes.txt", scans / "cache.json.bak"};
    for (const auto& p : strangers) write_file(p, "stranger");

    // Previews hold a=5, imported-b=3, imported-thumb-c=1, imported-…-3=2 and the temporary
    // file=1, giving 12 bytes in 5 files. Scans hold cache.json=2, thumbnails.bin=3 and
    // embeddings.bin=4, giving 9 bytes in 3 files. The subfolder file, the links and the strangers
    // (including the upper-case digest) add nothing.
    const auto before = usage(12, 5, 9, 3);
    EXPECT_EQ(cache_usage_command(folders), before);
    // Clearing answers the same totals that were measured before, because it reports what it
    // deleted.
    EXPECT_EQ(clear_cache_command(folders), before);
    EXPECT_EQ(cache_usage_command(folders), usage(0, 0, 0, 0));
    EXPECT_TRUE(std::filesystem::exists(previews / "sub" / digest_name('d')));
    EXPECT_TRUE(std::filesystem::is_symlink(scans / "cache.json.old"));
    EXPECT_TRUE(std::filesystem::is_symlink(previews / digest_name('e')));
    EXPECT_TRUE(std::filesystem::exists(dir / "outside.txt"));
    for (const auto& p : strangers) EXPECT_TRUE(std::filesystem::exists(p)) << p;
}

// People put the cache on another disk by linking its folders there. A cache folder that is a
// link is not the program's to list: a folder of photos behind it is neither counted nor
// emptied, whatever its files are named.
TEST(Cache, AFolderThatIsALinkIsNeitherCountedNorEmptied) {
    for (const char* linked : {"previews", "scans"}) {
        TempDir dir;
        const auto folders = folders_in(dir.path());
        const auto album = dir / "Pictures" / "album";
        const std::vector<std::filesystem::path> photos{album / "IMG_0001.jpg", album / digest_name('f'),
                                                        album / "cache.json", album / "notes.txt"};
        for (const auto& p : photos) write_file(p, "a photo of the user's");
        std::filesystem::create_directories(*folders.local_data);
        // The whole cache folder is replaced by a link to the album, so any name inside it could
        // pass for a cache file.
        std::filesystem::create_directory_symlink(album, *folders.local_data / linked);

        EXPECT_EQ(cache_usage_command(folders), usage(0, 0, 0, 0)) << linked;
        EXPECT_EQ(clear_cache_command(folders), usage(0, 0, 0, 0)) << linked;
        for (const auto& p : photos) EXPECT_TRUE(std::filesystem::exists(p)) << linked << " " << p;
        EXPECT_TRUE(std::filesystem::is_symlink(*folders.local_data / linked)) << linked;
    }
}

TEST(Cache, AFileThatCannotBeDeletedStopsWithTheSystemText) {
    TempDir dir;
    const auto folders = folders_in(dir.path());
    const auto previews = *folders.local_data / "previews";
    write_file(previews / digest_name('a'), "1");
    write_file(*folders.local_data / "scans" / "cache.json", "{}");
    // The previews folder is read-only, as for a user without write permission there.
    util::ScopedFileFaults read_only([previews](const util::FileAction& a) {
        // Only deletions directly inside previews fail, with EACCES, which the command turns into
        // the system's text for error 13.
        return a.step == util::FileStep::Remove && a.path.parent_path() == previews ? EACCES : 0;
    });
    EXPECT_EQ(clear_cache_command(folders),
              CommandResult(std::unexpected(std::string("Permission denied (os error 13)"))));
    EXPECT_TRUE(std::filesystem::exists(previews / digest_name('a')));
    // The scans file survives as well, so the failure in previews ends the clear before scans is
    // touched.
    EXPECT_TRUE(std::filesystem::exists(*folders.local_data / "scans" / "cache.json"));
}

TEST(Cache, NoLocalDataFolder) {
    platform::Folders none;
    EXPECT_EQ(cache_usage_command(none), usage(0, 0, 0, 0));
    // With no local data folder, measuring reads zeros but clearing is refused with
    // "no_cache_dir".
    EXPECT_EQ(clear_cache_command(none), CommandResult(std::unexpected(std::string("no_cache_dir"))));
}

}  // namespace
}  // namespace pelvor::shell::test
