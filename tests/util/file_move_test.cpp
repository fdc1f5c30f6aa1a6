#include "util/file_move.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>

#include "support/fat_card.hpp"
#include "support/temp_dir.hpp"
#include "util/injected_faults.hpp"
#include "util/sha256.hpp"
#include "util/temporaries.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelvor;
using pelvor::test::entry_names;
using pelvor::test::read_text;
using pelvor::test::TempDir;
using pelvor::test::write_text;

fs::file_time_type long_ago() { return fs::file_time_type::clock::now() - std::chrono::hours(24 * 900); }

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

// Whatever step of the copy fails, reading the source and deleting it included, the photo stays
// where it was and no copy or temporary file is left. Only a look that merely tells whether the
// dates need giving back may fail after the move is done: the photo is then whole at the target.
TEST_F(FileMove, AFailureAtAnyStepOfTheCopyLeavesOnlyTheSource) {
    const auto from = from_dir() / "a.jpg";
    const auto to = to_dir() / "a.jpg";
    write_text(from, "A");
    std::vector<test::SeenStep> steps;
    {
        test::StepRecorder recorder(test::across_file_systems);
        ASSERT_TRUE(util::move_file(from, to));
        steps = recorder.steps();
        ASSERT_TRUE(util::move_file(to, from));
    }
    ASSERT_GE(steps.size(), 8u);
    for (const auto step : {util::FileStep::Look, util::FileStep::Read})
        EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [&](const auto& s) { return s.step == step; }))
            << "no " << util::file_step_name(step) << " step";
    for (std::size_t n = 1; n <= steps.size(); ++n) {
        auto failed = std::make_shared<test::SeenStep>();
        util::ScopedFileFaults faults(test::fail_nth_step(n, EIO, failed, test::across_file_systems));
        auto moved = util::move_file(from, to);
        const std::string where = std::to_string(n) + " " + std::string(util::file_step_name(failed->step)) +
                                  " " + failed->path.string();
        if (moved) {
            EXPECT_EQ(failed->step, util::FileStep::Look) << where;
            EXPECT_EQ(read_text(to), "A") << where;
            EXPECT_FALSE(fs::exists(from)) << where;
            ASSERT_TRUE(util::move_file(to, from));
            continue;
        }
        EXPECT_EQ(moved.error().value(), EIO) << where;
        EXPECT_EQ(read_text(from), "A") << where;
        EXPECT_TRUE(fs::is_empty(to_dir())) << where;
    }
}

// A program saves into the photo itself while it is moved to another file system: as its bytes
// are copied, as the copy takes its name, or as the photo is set aside to be deleted. Whatever
// the way of writing, the move fails, the new version is whole at its place, and no copy or
// temporary file is left: from the disk to memory, back, and as the tests make any two folders
// behave.
TEST_F(FileMove, AFileWrittenIntoWhileItIsMovedStaysWholeAtItsPlace) {
    test::ShmDir shm;
    struct Way {
        std::string name;
        fs::path from;
        fs::path to;
        bool simulated;
    };
    std::vector<Way> ways{{"simulated", from_dir(), to_dir(), true}};
    if (shm.path()) {
        fs::create_directories(*shm.path() / "in memory");
        ways.push_back({"disk to memory", from_dir(), *shm.path() / "in memory", false});
        ways.push_back({"memory to disk", *shm.path() / "in memory", to_dir(), false});
    }
    enum class When { Copying, CopyTakesItsName, SourceGoesAside };
    const std::pair<When, const char*> steps[] = {{When::Copying, "while its bytes are copied"},
                                                  {When::CopyTakesItsName, "as the copy takes its name"},
                                                  {When::SourceGoesAside, "as it is set aside"}};
    // More than one chunk of the copy, so that a write while copying lands between two reads.
    std::string photo((1 << 20) + 12345, '\0');
    for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 13 + i / 999);

    for (const auto& way : ways) {
        for (const auto& [when, step] : steps) {
            for (const auto writing :
                 {test::InPlace::Overwrite, test::InPlace::Truncate, test::InPlace::Append}) {
                const std::string where = way.name + ", " + test::in_place_name(writing) + " " + step;
                const auto from = way.from / "photo.jpg";
                write_text(from, photo);
                // A photo's time is long past: the write's own time tells it, however coarse the clock.
                fs::last_write_time(from, fs::file_time_type::clock::now() - std::chrono::hours(72));
                std::string now_there;
                const auto write_now = [&](const util::FileAction& a) {
                    const bool renamed = a.step == util::FileStep::Rename && a.target;
                    switch (when) {
                        case When::Copying:
                            return a.step == util::FileStep::Write && a.path.parent_path() == way.to;
                        case When::CopyTakesItsName:
                            return renamed && a.path.parent_path() == way.to;
                        case When::SourceGoesAside:
                            return renamed && a.path == from && a.target->parent_path() == way.from;
                    }
                    return false;
                };
                util::FileResult<void> moved;
                {
                    util::ScopedFileFaults faults([&](const util::FileAction& a) {
                        if (now_there.empty() && write_now(a))
                            now_there = test::write_in_place(from, writing);
                        return way.simulated ? test::across_file_systems(a) : 0;
                    });
                    moved = util::move_file(from, way.to / "photo.jpg");
                }
                ASSERT_FALSE(now_there.empty()) << where << ": nothing was written";
                ASSERT_FALSE(moved) << where;
                EXPECT_EQ(moved.error(), util::source_written()) << where;
                EXPECT_TRUE(util::source_changed(moved.error())) << where;
                EXPECT_TRUE(read_text(from) == now_there) << where;
                EXPECT_TRUE(fs::is_empty(way.to)) << where;
                EXPECT_EQ(entry_names(way.from), std::vector<std::string>{"photo.jpg"}) << where;
                fs::remove(from);
            }
        }
    }
    if (!shm.path()) GTEST_SKIP() << "only simulated: no second writable file system at /dev/shm";
}

// A file system that keeps no modes or times (a FAT card through FUSE refuses the mode with
// ENOSYS; one that gives every file one owner refuses with EPERM) still takes the bytes: the move
// goes on without them. An error of the disk (EIO) fails it as before.
TEST_F(FileMove, AModeOrTimeTheTargetDoesNotKeepIsLeftOutAndADiskErrorIsNot) {
    const std::tuple<util::FileStep, int, bool> cases[] = {
        {util::FileStep::SetMode, ENOSYS, true},     {util::FileStep::SetMode, EPERM, true},
        {util::FileStep::SetMode, EOPNOTSUPP, true}, {util::FileStep::SetTimes, ENOSYS, true},
        {util::FileStep::SetTimes, EPERM, true},     {util::FileStep::SetMode, EIO, false},
        {util::FileStep::SetTimes, EIO, false},
    };
    const auto from = from_dir() / "a.jpg";
    const auto to = to_dir() / "a.jpg";
    for (const auto& [step, code, moves] : cases) {
        const std::string where = std::string(util::file_step_name(step)) + " " + std::strerror(code);
        write_text(from, "the photo's bytes");
        bool asked = false;
        util::FileResult<void> moved;
        {
            util::ScopedFileFaults faults([&](const util::FileAction& a) {
                if (a.step != step) return test::across_file_systems(a);
                asked = true;
                return code;
            });
            moved = util::move_file(from, to);
        }
        EXPECT_TRUE(asked) << where;
        if (moves) {
            ASSERT_TRUE(moved) << where << ": " << moved.error().message();
            EXPECT_FALSE(fs::exists(from)) << where;
            EXPECT_EQ(read_text(to), "the photo's bytes") << where;
            EXPECT_EQ(entry_names(to_dir()), std::vector<std::string>{"a.jpg"}) << where;
            fs::remove(to);
        } else {
            ASSERT_FALSE(moved) << where;
            EXPECT_EQ(moved.error().value(), code) << where;
            EXPECT_EQ(read_text(from), "the photo's bytes") << where;
            EXPECT_TRUE(fs::is_empty(to_dir())) << where;
        }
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

// The move compares the file it opened with what its caller expects before anything moves, on
// one file system and across two: a file that is not the expected one stays, and no copy is made.
TEST_F(FileMove, TheOpenedSourceIsComparedWithWhatIsExpectedBeforeAnythingMoves) {
    const auto from = from_dir() / "a.jpg";
    const auto to = to_dir() / "a.jpg";
    for (const auto& hook : {util::FileFaultHook(), util::FileFaultHook(test::across_file_systems)}) {
        write_text(from, "the new version");
        util::ScopedFileFaults faults(hook);
        std::optional<off_t> size_seen;
        auto moved = util::move_file(from, to, [&](const struct stat& st) {
            size_seen = st.st_size;
            return false;
        });
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error(), util::source_not_expected());
        EXPECT_TRUE(util::source_changed(moved.error()));
        EXPECT_EQ(size_seen, off_t{15});
        EXPECT_EQ(read_text(from), "the new version");
        EXPECT_TRUE(fs::is_empty(to_dir()));
        ASSERT_TRUE(util::move_file(from, to, [](const struct stat&) { return true; }));
        EXPECT_EQ(read_text(to), "the new version");
        fs::remove(to);
    }
}

// On one file system, a new version saved by rename over the source between its open and the
// rename goes to the target instead: it comes back to its name and the move is refused.
TEST_F(FileMove, ARenameOverTheSourceBeforeItsRenameIsSentBack) {
    const auto from = from_dir() / "a.jpg";
    write_text(from, "old");
    write_text(from_dir() / "saved.tmp", "NEW");
    util::ScopedFileFaults faults([&](const util::FileAction& a) {
        if (a.step == util::FileStep::Rename && a.path == from && a.target->parent_path() == to_dir())
            fs::rename(from_dir() / "saved.tmp", from);
        return 0;
    });
    auto moved = util::move_file(from, to_dir() / "a.jpg");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), util::source_replaced());
    EXPECT_EQ(read_text(from), "NEW");
    EXPECT_EQ(entry_names(from_dir()), std::vector<std::string>{"a.jpg"});
    EXPECT_TRUE(fs::is_empty(to_dir()));
}

// A file system whose rename stamps the file with the current time: the move goes on, on one file
// system and across two, and whatever it renamed keeps the date it had, there and back; a real
// change of the bytes as the source is set aside is still refused, the new version at its place.
TEST_F(FileMove, ARenameThatStampsTheTimeNeitherBlocksTheMoveNorCostsTheDate) {
    const auto from = from_dir() / "a.jpg";
    const auto to = to_dir() / "a.jpg";
    const std::string photo(200000, 'p');
    const auto when = long_ago();
    for (const bool across : {false, true}) {
        const std::string where = across ? "across" : "one file system";
        write_text(from, photo);
        fs::last_write_time(from, when);
        util::ScopedFileEffects stamping(test::stamp_renamed);
        util::ScopedFileFaults faults(across ? util::FileFaultHook(test::across_file_systems) : nullptr);
        util::MoveNotes notes;
        ASSERT_TRUE(util::move_file(from, to, {}, &notes)) << where;
        EXPECT_EQ(fs::last_write_time(to), when) << where;
        EXPECT_FALSE(notes.times_lost) << where;
        ASSERT_TRUE(util::move_file(to, from, {}, &notes)) << where;
        EXPECT_EQ(fs::last_write_time(from), when) << where;
        EXPECT_EQ(read_text(from), photo) << where;
        EXPECT_TRUE(fs::is_empty(to_dir())) << where;
        EXPECT_EQ(entry_names(from_dir()), std::vector<std::string>{"a.jpg"}) << where;
    }
    // Written over at the same length as it is set aside: only the bytes tell, and they differ.
    util::ScopedFileEffects stamping(test::stamp_renamed);
    std::string now_there;
    util::ScopedFileFaults faults([&](const util::FileAction& a) {
        if (now_there.empty() && a.step == util::FileStep::Rename && a.path == from &&
            a.target->parent_path() == from_dir())
            now_there = test::write_in_place(from, test::InPlace::Overwrite);
        return test::across_file_systems(a);
    });
    auto moved = util::move_file(from, to);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), util::source_written());
    EXPECT_EQ(read_text(from), now_there);
    EXPECT_TRUE(fs::is_empty(to_dir()));
}

// A file system that refuses to set times at all: the move goes on and says so.
TEST_F(FileMove, ATargetThatRefusesTimesIsTold) {
    const auto from = from_dir() / "a.jpg";
    write_text(from, "A");
    util::ScopedFileFaults faults([](const util::FileAction& a) {
        return a.step == util::FileStep::SetTimes ? ENOSYS : test::across_file_systems(a);
    });
    util::MoveNotes notes;
    ASSERT_TRUE(util::move_file(from, to_dir() / "a.jpg", {}, &notes));
    EXPECT_TRUE(notes.times_lost);
}

// Two faults at once: the photo is written into as it is set aside, and its way back to its name
// fails with a disk error. The copy stays at the target and the new version takes a visible name
// beside the photo's; nothing is left under a name a sweep removes.
TEST_F(FileMove, ANewVersionThatCannotGoBackKeepsAVisibleName) {
    const auto from = from_dir() / "IMG_1.jpg";
    const auto to = to_dir() / "IMG_1.jpg";
    write_text(from, "the reviewed photo");
    fs::last_write_time(from, long_ago());
    std::string now_there;
    bool set_aside = false;
    util::ScopedFileFaults faults([&](const util::FileAction& a) {
        const bool within =
            a.step == util::FileStep::Rename && a.target && a.target->parent_path() == from_dir();
        if (within && a.path == from && !set_aside) {
            set_aside = true;
            now_there = test::write_in_place(from, test::InPlace::Truncate);
            return 0;
        }
        if (within && *a.target == from) return EIO;  // the way back
        return test::across_file_systems(a);
    });
    util::MoveNotes notes;
    auto moved = util::move_file(from, to, {}, &notes);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().value(), EIO);
    EXPECT_EQ(read_text(to), "the reviewed photo");
    ASSERT_TRUE(notes.kept_as);
    EXPECT_EQ(*notes.kept_as, from_dir() / "IMG_1 (2).jpg");
    EXPECT_EQ(read_text(from_dir() / "IMG_1 (2).jpg"), now_there);
    EXPECT_EQ(entry_names(from_dir()), std::vector<std::string>{"IMG_1 (2).jpg"});
}

// A photo that a killed move left set aside: the next sweep deletes it only when it holds the
// bytes its copy was made of and a whole copy of them stands where the move put it (where the
// trash says, or under its own name beside it); any other goes back under the name it carries, or
// beside it when that name is taken.
TEST_F(FileMove, ASweepDeletesASetAsidePhotoOnlyWhereAWholeCopyOfItStands) {
    const std::string copied = "copied bytes";
    const auto digest = util::sha256(std::string_view(copied));
    const auto stale = [&](std::string_view name) {
        auto aside = util::aside_name(name, digest);
        // As a process that no longer runs left it.
        const auto dash = aside.rfind('-', aside.rfind('-') - 1);
        return aside.substr(0, dash) + "-999999999" + aside.substr(aside.rfind('-'));
    };
    // Where the trash says each photo's copy went.
    const auto copies = dir.path() / "copies";
    fs::create_directories(copies);
    util::set_aside_copies(
        [&](int, std::string_view carried) { return std::vector<fs::path>{copies / carried}; });
    using Files = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        std::string name, bytes;
        std::optional<std::string> copy, beside;  // the copy where the trash says, or under its own name
        Files left;                               // what the folder holds after the sweep
    };
    const std::string newer = "a newer version";
    const Case cases[] = {
        {"a copy where the move put it", "a.jpg", copied, copied, std::nullopt, {}},
        {"a copy under its own name beside it", "a.jpg", copied, std::nullopt, copied, {{"a.jpg", copied}}},
        {"no copy at all (planted)", "a.jpg", copied, std::nullopt, std::nullopt, {{"a.jpg", copied}}},
        {"a copy cut short", "a.jpg", copied, copied.substr(0, 6), std::nullopt, {{"a.jpg", copied}}},
        {"a copy of other bytes of its size",
         "a.jpg",
         copied,
         std::string(copied.size(), 'x'),
         std::nullopt,
         {{"a.jpg", copied}}},
        {"a newer version", "b.jpg", newer, copied, std::nullopt, {{"b.jpg", newer}}},
        {"a newer version whose name is taken",
         "c.jpg",
         newer,
         copied,
         "what has the name now",
         {{"c (2).jpg", newer}, {"c.jpg", "what has the name now"}}},
    };
    for (const auto& c : cases) {
        fs::remove_all(from_dir());
        fs::create_directories(from_dir());
        fs::remove_all(copies / c.name);
        const auto aside = stale(c.name);
        ASSERT_EQ(util::aside_carried_name(aside), c.name);
        write_text(from_dir() / aside, c.bytes);
        if (c.copy) write_text(copies / c.name, *c.copy);
        if (c.beside) write_text(from_dir() / c.name, *c.beside);
        EXPECT_TRUE(util::remove_stale_temporaries(from_dir())) << c.what;
        Files left;
        for (const auto& name : entry_names(from_dir())) left[name] = read_text(from_dir() / name);
        EXPECT_EQ(left, c.left) << c.what;
    }
    util::set_aside_copies(nullptr);

    // A long name is carried cut short, between two characters, its extension kept.
    const std::string long_name = std::string(122, 'x') + "\u00e9\u00e9.jpeg";
    const auto carried = util::aside_carried_name(util::aside_name(long_name, digest));
    ASSERT_TRUE(carried);
    EXPECT_EQ(*carried, std::string(122, 'x') + ".jpeg");
    EXPECT_EQ(util::aside_carried_form(long_name), *carried);
}

// A real FAT card through FUSE, where this machine can mount one: a photo moved onto it and back,
// across file systems and within the card, keeps its bytes and its date.
TEST_F(FileMove, OnAFatCardTheDatesAreKeptBothWays) {
    test::FatCard card;
    if (!card.path()) GTEST_SKIP() << "no FAT card through FUSE here: " << card.why_not();
    const auto from = from_dir() / "a.jpg";
    const std::string photo(300000, 'q');
    write_text(from, photo);
    // A whole even second: FAT keeps times in steps of two.
    const auto when = fs::file_time_type(std::chrono::duration_cast<fs::file_time_type::duration>(
        std::chrono::floor<std::chrono::seconds>(long_ago().time_since_epoch()) / 2 * 2));
    fs::last_write_time(from, when);  // on the disk: the card is written by the moves alone
    fs::create_directories(*card.path() / "DCIM");
    const auto on_card = *card.path() / "DCIM" / "a.jpg";
    const auto in_trash = *card.path() / "trash.jpg";
    util::MoveNotes notes;
    ASSERT_TRUE(util::move_file(from, on_card, {}, &notes));
    EXPECT_EQ(fs::last_write_time(on_card), when);
    ASSERT_TRUE(util::move_file(on_card, in_trash, {}, &notes));
    EXPECT_EQ(fs::last_write_time(in_trash), when);
    ASSERT_TRUE(util::move_file(in_trash, from, {}, &notes));
    EXPECT_EQ(fs::last_write_time(from), when);
    EXPECT_EQ(read_text(from), photo);
    EXPECT_FALSE(notes.times_lost);
    EXPECT_EQ(entry_names(*card.path()), std::vector<std::string>{"DCIM"});
    EXPECT_TRUE(fs::is_empty(*card.path() / "DCIM"));
}

}  // namespace
