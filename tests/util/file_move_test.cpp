#include "util/file_move.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "support/temp_dir.hpp"
#include "util/injected_faults.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelvor;
using pelvor::test::entry_names;
using pelvor::test::read_text;
using pelvor::test::TempDir;
using pelvor::test::write_text;

struct FileMove : ::testing::Test {
    TempDir dir;
    fs::path from_dir() const { return dir.path() / "from"; }
    fs::path to_dir() const { return dir.path() / "to"; }
    FileMove() {
        fs::create_directories(from_dir());
        fs::create_directories(to_dir());
    }
};

TEST_F(FileMove, NeverReplacesAFileAtTheTarget) {
    write_text(from_dir() / "a.jpg", "A");
    write_text(from_dir() / "c.jpg", "C");
    ASSERT_TRUE(util::move_file(from_dir() / "a.jpg", to_dir() / "b.jpg"));
    EXPECT_EQ(read_text(to_dir() / "b.jpg"), "A");
    EXPECT_FALSE(fs::exists(from_dir() / "a.jpg"));

    for (const auto& hook : {util::FileFaultHook(), util::FileFaultHook(test::across_file_systems)}) {
        util::ScopedFileFaults faults(hook);
        auto kept = util::move_file(from_dir() / "c.jpg", to_dir() / "b.jpg");
        ASSERT_FALSE(kept);
        EXPECT_EQ(kept.error().value(), EEXIST);
        EXPECT_EQ(read_text(to_dir() / "b.jpg"), "A");
        EXPECT_EQ(read_text(from_dir() / "c.jpg"), "C");
        EXPECT_EQ(entry_names(to_dir()), std::vector<std::string>{"b.jpg"});
    }
}

TEST_F(FileMove, AMissingSourceFailsAndCreatesNothing) {
    for (const auto& hook : {util::FileFaultHook(), util::FileFaultHook(test::across_file_systems)}) {
        util::ScopedFileFaults faults(hook);
        auto moved = util::move_file(from_dir() / "none.jpg", to_dir() / "t.jpg");
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().value(), ENOENT);
        EXPECT_TRUE(fs::is_empty(to_dir()));
    }
}

TEST_F(FileMove, OtherRenameErrorsAreTheAnswerAndNothingIsCopied) {
    write_text(from_dir() / "a.jpg", "A");
    util::ScopedFileFaults faults(
        [](const util::FileAction& a) { return a.step == util::FileStep::Rename ? EACCES : 0; });
    auto moved = util::move_file(from_dir() / "a.jpg", to_dir() / "a.jpg");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().value(), EACCES);
    EXPECT_EQ(read_text(from_dir() / "a.jpg"), "A");
    EXPECT_TRUE(fs::is_empty(to_dir()));
}

TEST_F(FileMove, TheCopyKeepsBytesModeAndTimes) {
    std::string bytes(3 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    const auto from = from_dir() / "big.jpg";
    write_text(from, bytes);
    ::chmod(from.c_str(), 0640);
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 3000);
    fs::last_write_time(from, when);

    util::ScopedFileFaults faults(test::across_file_systems);
    ASSERT_TRUE(util::move_file(from, to_dir() / "big.jpg"));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(read_text(to_dir() / "big.jpg"), bytes);
    EXPECT_EQ(fs::status(to_dir() / "big.jpg").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fs::last_write_time(to_dir() / "big.jpg"), when);
    EXPECT_EQ(entry_names(to_dir()), std::vector<std::string>{"big.jpg"});
}

// Whatever step of the copy fails, deleting the source included, the photo stays where it was and
// no copy or temporary file is left.
TEST_F(FileMove, AFailureAtAnyStepOfTheCopyLeavesOnlyTheSource) {
    const auto from = from_dir() / "a.jpg";
    const auto to = to_dir() / "a.jpg";
    write_text(from, "A");
    std::size_t steps = 0;
    {
        test::StepRecorder recorder(test::across_file_systems);
        ASSERT_TRUE(util::move_file(from, to));
        steps = recorder.count();
        ASSERT_TRUE(util::move_file(to, from));
    }
    ASSERT_GE(steps, 8u);
    for (std::size_t n = 1; n <= steps; ++n) {
        auto failed = std::make_shared<test::SeenStep>();
        util::ScopedFileFaults faults(test::fail_nth_step(n, EIO, failed, test::across_file_systems));
        auto moved = util::move_file(from, to);
        ASSERT_FALSE(moved) << n;
        EXPECT_EQ(moved.error().value(), EIO) << util::file_step_name(failed->step);
        EXPECT_EQ(read_text(from), "A") << n;
        EXPECT_TRUE(fs::is_empty(to_dir())) << util::file_step_name(failed->step) << " " << failed->path;
    }
}

TEST_F(FileMove, MovesAcrossRealFileSystems) {
    // /dev/shm is a memory file system on most Linux machines: a rename onto it fails with EXDEV.
    struct stat shm {};
    struct stat here {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    const auto other = fs::path("/dev/shm") / dir.path().filename();
    fs::create_directories(other);
    const auto from = from_dir() / "x.jpg";
    write_text(from, std::string(100000, 'x'));
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(500);
    fs::last_write_time(from, when);

    const bool there_ok = static_cast<bool>(util::move_file(from, other / "x.jpg"));
    const bool back_ok = there_ok && static_cast<bool>(util::move_file(other / "x.jpg", from));
    const bool content_ok = read_text(from) == std::string(100000, 'x');
    const bool time_ok = fs::exists(from) && fs::last_write_time(from) == when;
    const bool nothing_left = fs::is_empty(other);
    std::error_code ec;
    fs::remove_all(other, ec);
    EXPECT_TRUE(there_ok);
    EXPECT_TRUE(back_ok);
    EXPECT_TRUE(content_ok);
    EXPECT_TRUE(time_ok);
    EXPECT_TRUE(nothing_left);
}

}  // namespace
