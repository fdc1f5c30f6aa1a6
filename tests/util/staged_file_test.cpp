/*
 * Tests write_file_atomic and StagedFile: a replace leaves only the new bytes under the name, no
 * temporary in the folder, and an existing target untouched when asked to keep it. A recorded run
 * first counts the steps a write takes; then each step is failed in turn with EIO through the
 * fault hook.
 */
#include "util/staged_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/temp_dir.hpp"
#include "util/injected_faults.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelvor;
using pelvor::test::entry_names;
using pelvor::test::read_text;
using pelvor::test::TempDir;
using pelvor::test::write_text;

TEST(WriteFileAtomic, ReplacesTheFileAndLeavesNothingElse) {
    TempDir dir;
    ASSERT_TRUE(util::write_file_atomic(dir.path() / "a.json", std::string_view("old")));
    ASSERT_TRUE(util::write_file_atomic(dir.path() / "a.json", std::string_view("new")));
    EXPECT_EQ(read_text(dir.path() / "a.json"), "new");
    EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"a.json"});

    // A missing parent folder fails with ENOENT.
    auto missing = util::write_file_atomic(dir.path() / "none" / "a", std::string_view("x"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), ENOENT);
}

TEST(WriteFileAtomic, AFailureAtAnyStepLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const auto file = dir.path() / "cache.json";
    write_text(file, "old");
    std::size_t steps = 0;
    {
        test::StepRecorder recorder;
        ASSERT_TRUE(util::write_file_atomic(file, std::string_view("new")));
        steps = recorder.count();
    }
    ASSERT_GE(steps, 6u);  // open folder, create, write, flush, rename, flush folder
    // Each pass restores the old text and fails only step n; the shared SeenStep reports which
    // step that was.
    for (std::size_t n = 1; n <= steps; ++n) {
        write_text(file, "old");
        auto failed = std::make_shared<test::SeenStep>();
        util::ScopedFileFaults faults(test::fail_nth_step(n, EIO, failed));
        auto written = util::write_file_atomic(file, std::string_view("new"));
        if (failed->step == util::FileStep::Flush && failed->path == dir.path()) {
            // The folder is flushed once the new file has its name: nothing to take back.
            EXPECT_TRUE(written) << n;
            EXPECT_EQ(read_text(file), "new");
        } else {
            ASSERT_FALSE(written) << n;
            EXPECT_EQ(written.error().value(), EIO);
            // Streaming the step's name makes a failing pass say which step broke.
            EXPECT_EQ(read_text(file), "old") << util::file_step_name(failed->step);
        }
        // Whatever step failed, no temporary is left beside the file.
        EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"cache.json"}) << n;
    }
}

TEST(StagedFile, KeepingTheTargetRefusesAnExistingFile) {
    TempDir dir;
    write_text(dir.path() / "photo.jpg", "mine");
    auto folder = util::open_folder(dir.path());
    ASSERT_TRUE(folder);
    {
        auto staged = util::StagedFile::create(folder->get());
        ASSERT_TRUE(staged);
        ASSERT_TRUE(staged->write(std::string_view("theirs")));
        ASSERT_TRUE(staged->finish());
        // Keep refuses to replace the existing photo.jpg, with EEXIST.
        auto installed = staged->install("photo.jpg", util::AtTarget::Keep, util::FolderFlush::Required);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().value(), EEXIST);
    }
    // Once staged is gone its temporary is gone too, and the original bytes are untouched.
    EXPECT_EQ(read_text(dir.path() / "photo.jpg"), "mine");
    EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"photo.jpg"});
}

}  // namespace
