/*
 * Checks that open_regular_file follows links to a regular file and opens it with its size, and
 * refuses fifos, folders, devices, missing paths and names with a NUL, each with its own errno.
 */
#include "util/regular_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

TEST(RegularFile, OnlyRegularFilesOpenAndNothingWaits) {
    const pelvor::test::TempDir temp;
    const fs::path& dir = temp.path();
    std::ofstream(dir / "file") << "12345";
    // A fifo with no writer must be refused at once, without the open waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "file", dir / "link");

    const auto file = pelvor::util::open_regular_file(dir / "link");  // links are followed
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, 5u);
    char c = 0;
    EXPECT_EQ(::read(file->fd.get(), &c, 1), 1);

    const struct {
        fs::path path;
        int error;
    } refused[] = {{dir / "fifo", EINVAL},
                   {dir, EISDIR},
                   {"/dev/null", EINVAL},
                   {dir / "missing", ENOENT},
                   {(dir / "file").string() + std::string("\0.jpg", 5), EINVAL}};
    // The last path has a NUL after an existing file's name and must be refused, not cut short at
    // the NUL to open that file.
    for (const auto& r : refused)
        EXPECT_EQ(pelvor::util::open_regular_file(r.path).error(), r.error) << r.path;
}
