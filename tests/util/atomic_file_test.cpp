/*
 * Checks that write_file_atomic replaces an existing file's contents and leaves nothing else in
 * the folder. It also checks that a missing folder fails with error text carrying the OS error
 * number.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/atomic_file.hpp"

namespace fs = std::filesystem;

namespace {
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

TEST(AtomicFile, ReplacesTargetAndLeavesNoTemporary) {
    const auto dir = fs::path(::testing::TempDir()) / "atomic_file_test";
    // Clearing first keeps leftovers from an earlier run out of the one-entry count below.
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(pelvor::util::write_file_atomic(dir / "a.json", std::string_view("old")));
    ASSERT_TRUE(pelvor::util::write_file_atomic(dir / "a.json", std::string_view("new")));
    EXPECT_EQ(slurp(dir / "a.json"), "new");
    // A single entry means no temporary file stayed beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST(AtomicFile, MissingFolderIsAnErrorText) {
    auto r = pelvor::util::write_file_atomic("/nonexistent-folder-x/a", std::string_view("x"));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("(os error 2)"), std::string::npos);
}
