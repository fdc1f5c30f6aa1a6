// The trash survives a kill at any instant: the real harness is killed with SIGKILL at a spread
// of steps of the file layer while it trashes 200 photos or puts them back, on one file system
// and across two; after a restart every photo is whole at its place or listed in a batch, and
// putting back or emptying leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/fat_card.hpp"
#include "trash/e2e/trash_world.hpp"
#include "util/temporaries.hpp"

namespace pelvor::test {
namespace {

constexpr int kPhotos = 200;

// Every photo is whole at its place or listed in a batch, the listed copy whole too.
void expect_nothing_lost(const TrashWorld& world, const std::map<std::string, std::string>& listed,
                         const std::string& where) {
    for (const auto& [path, content] : world.bytes) {
        const auto it = listed.find(path);
        if (it != listed.end()) {
            EXPECT_EQ(read_text(it->second), content) << where << ": the listed copy of " << path;
        }
        if (fs::exists(path)) {
            EXPECT_EQ(read_text(path), content) << where << ": " << path;
        } else {
            EXPECT_NE(it, listed.end()) << where << ": " << path << " is neither at its place nor listed";
        }
    }
}

// Runs one command in a harness that counts (kill_at 0) or is killed at a step; answers the
// number of steps counted, or none when the harness died.
std::optional<std::uint64_t> run_until(const TrashWorld& world, std::uint64_t kill_at, std::string_view cmd,
                                       ordered_json args) {
    HarnessClient h(world.options({{"PELVOR_HARNESS_KILL_AT_STEP", std::to_string(kill_at)}}));
    h.start(cmd, std::move(args));
    const int status = h.finish();
    if (status == 128 + 9) return std::nullopt;
    EXPECT_EQ(status, 0);
    const auto closing = h.next_answer_line(std::chrono::milliseconds(0));
    if (!closing || !closing->contains("file_steps")) return 0;
    return (*closing)["file_steps"].get<std::uint64_t>();
}

std::string trash_all(const TrashWorld& world, const std::vector<std::string>& paths) {
    HarnessClient h(world.options());
    const auto answer = h.call("trash_photos", {{"paths", paths}});
    EXPECT_TRUE(answer.ok) << answer.err.value_or("");
    EXPECT_EQ(h.finish(), 0);
    return answer.ok ? (*answer.ok)["batch_id"].get<std::string>() : "";
}

void put_everything_back(const TrashWorld& world) {
    HarnessClient h(world.options());
    const auto list = h.call("list_trash");
    ASSERT_TRUE(list.ok) << list.err.value_or("");
    for (const auto& b : *list.ok) {
        const auto undone = h.call("undo_trash", {{"batchId", b["batch_id"]}});
        EXPECT_TRUE(undone.ok) << undone.err.value_or("");
    }
    EXPECT_EQ(h.finish(), 0);
}

// Kill points: each of the first steps (the batch folder and its list of planned moves), then a
// spread over the moves up to the end, shifted by one step each, and every step of two moves in
// the middle, so that across file systems the kills also fall on each step of one copy and of
// setting its source aside.
std::vector<std::uint64_t> kill_points(std::uint64_t steps) {
    constexpr std::uint64_t kFirst = 8;
    constexpr std::uint64_t kSpread = 7;
    std::vector<std::uint64_t> points;
    for (std::uint64_t k = 1; k <= kFirst; ++k) points.push_back(k);
    for (std::uint64_t i = 1; i <= kSpread; ++i)
        points.push_back(kFirst + (steps - kFirst) * i / (kSpread + 1) + i);
    const std::uint64_t per_move = (steps - kFirst + kPhotos - 1) / kPhotos;
    const std::uint64_t middle = kFirst + (steps - kFirst) / 2;
    for (std::uint64_t k = middle; k < middle + 2 * per_move; ++k) points.push_back(k);
    points.push_back(steps);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

// After a restart: nothing is lost, then everything is put back or the trash is emptied, and in
// either case nothing of ours is left in the trash folder or beside the photos.
void recover(TrashWorld& world, bool put_back, const std::string& where) {
    HarnessClient h(world.options());
    const auto list = h.call("list_trash");
    ASSERT_TRUE(list.ok) << where << ": " << list.err.value_or("");
    const auto listed = listed_photos(*list.ok);
    expect_nothing_lost(world, listed, where);

    if (put_back) {
        for (const auto& b : *list.ok) {
            const auto undone = h.call("undo_trash", {{"batchId", b["batch_id"]}});
            ASSERT_TRUE(undone.ok) << where << ": " << undone.err.value_or("");
            EXPECT_EQ(*undone.ok, b["photos"].size()) << where;
        }
        for (const auto& [path, content] : world.bytes)
            ASSERT_EQ(read_text(path), content) << where << ": " << path;
        // A batch none of whose photos had moved was never listed; emptying tidies it.
        EXPECT_EQ(h.call("empty_trash").ok, ordered_json(0)) << where;
    } else {
        std::uint64_t bytes = 0;
        for (const auto& b : *list.ok) bytes += b["bytes"].get<std::uint64_t>();
        EXPECT_EQ(h.call("empty_trash").ok, ordered_json(bytes)) << where;
        for (const auto& [path, content] : world.bytes) {
            if (!listed.contains(path)) {
                EXPECT_EQ(read_text(path), content) << where << ": " << path;
            }
        }
        world.restore_missing();
    }
    EXPECT_EQ(h.call("list_trash").ok, ordered_json::array()) << where;
    EXPECT_EQ(h.finish(), 0);
    if (world.swept_at_next_write)
        for (const auto& folder : fs::directory_iterator(world.photos))
            util::remove_stale_temporaries(folder.path());
    EXPECT_TRUE(folder_is_bare(world.trash())) << where;
    EXPECT_TRUE(temporaries_below(world.photos).empty()) << where;
}

// Each run trashes all photos and is killed at one of the points; the restart puts back or
// empties, in turn.
void crash_while_trashing(TrashWorld& world) {
    const auto paths = world.make_photos(kPhotos);
    const ordered_json trash_args{{"paths", paths}};
    fs::create_directories(world.trash());  // so that every run takes the same steps
    const auto steps = run_until(world, 0, "trash_photos", trash_args);
    ASSERT_TRUE(steps && *steps > kPhotos) << "steps counted: " << steps.value_or(0);
    put_everything_back(world);

    bool put_back = true;
    const auto points = kill_points(*steps);
    ::testing::Test::RecordProperty("kill_points", static_cast<int>(points.size()));
    for (const auto k : points) {
        const std::string where = "killed before step " + std::to_string(k) + " of " + std::to_string(*steps);
        EXPECT_FALSE(run_until(world, k, "trash_photos", trash_args))
            << where << ": the harness was not killed";
        recover(world, put_back, where);
        put_back = !put_back;
    }
}

// A put-back is killed at each of the first steps, then again and again after about an eighth of
// its work each time (one step later each time), every restart resuming what the last one left;
// then once more, with the trash emptied after it.
void crash_while_putting_back(TrashWorld& world) {
    const auto paths = world.make_photos(kPhotos);
    fs::create_directories(world.trash());
    const auto counted = trash_all(world, paths);
    const auto steps = run_until(world, 0, "undo_trash", {{"batchId", counted}});
    ASSERT_TRUE(steps && *steps > kPhotos) << "steps counted: " << steps.value_or(0);

    const auto batch = trash_all(world, paths);
    std::vector<std::uint64_t> chain;
    for (std::uint64_t k = 1; k <= 8; ++k) chain.push_back(k);
    for (std::uint64_t i = 1; i <= 7; ++i) chain.push_back(8 + *steps / 8 + i);
    int kills = 1;  // with the one halfway below
    for (const auto k : chain) {
        const std::string where = "killed before step " + std::to_string(k) + " of what was left";
        if (run_until(world, k, "undo_trash", {{"batchId", batch}})) break;  // nothing was left
        ++kills;
        HarnessClient h(world.options());
        const auto list = h.call("list_trash");
        ASSERT_TRUE(list.ok) << where << ": " << list.err.value_or("");
        expect_nothing_lost(world, listed_photos(*list.ok), where);
        EXPECT_EQ(h.finish(), 0);
    }
    recover(world, true, "after the chain of kills");

    const auto last = trash_all(world, paths);
    EXPECT_FALSE(run_until(world, *steps / 2, "undo_trash", {{"batchId", last}}));
    recover(world, false, "killed halfway, then emptied");
    ::testing::Test::RecordProperty("kill_points", kills);
}

// An emptying of two batches is killed at a spread of its steps: after a restart the list shows
// only whole batches that the kill did not reach, under their own ids, and the next emptying
// finishes the work and leaves nothing behind.
TEST(TrashCrash, KilledWhileEmptying) {
    TrashWorld world;
    const auto paths = world.make_photos(kPhotos);
    const std::vector<std::string> first(paths.begin(), paths.begin() + kPhotos / 2);
    const std::vector<std::string> second(paths.begin() + kPhotos / 2, paths.end());
    fs::create_directories(world.trash());
    trash_all(world, first);
    trash_all(world, second);
    const auto steps = run_until(world, 0, "empty_trash", ordered_json::object());
    ASSERT_TRUE(steps && *steps > kPhotos) << "steps counted: " << steps.value_or(0);

    for (const auto k : kill_points(*steps)) {
        const std::string where = "killed before step " + std::to_string(k) + " of " + std::to_string(*steps);
        world.restore_missing();
        trash_all(world, first);
        trash_all(world, second);
        EXPECT_FALSE(run_until(world, k, "empty_trash", ordered_json::object()))
            << where << ": the harness was not killed";

        HarnessClient h(world.options());
        const auto list = h.call("list_trash");
        ASSERT_TRUE(list.ok) << where << ": " << list.err.value_or("");
        for (const auto& b : *list.ok) {
            EXPECT_GT(b["when"].get<std::int64_t>(), 0) << where << ": " << b["batch_id"];
            EXPECT_EQ(b["photos"].size(), kPhotos / 2) << where << ": " << b["batch_id"];
        }
        for (const auto& [path, stored] : listed_photos(*list.ok))
            EXPECT_EQ(read_text(stored), world.bytes[path]) << where << ": " << path;
        ASSERT_TRUE(h.call("empty_trash").ok) << where;
        EXPECT_EQ(h.call("list_trash").ok, ordered_json::array()) << where;
        EXPECT_EQ(h.finish(), 0);
        EXPECT_TRUE(folder_is_bare(world.trash())) << where;
    }
}

// Two windows trash the same photos at the same time: each photo ends up in one batch, and no
// batch lists a photo it does not hold.
TEST(TrashCrash, TwoProcessesTrashingTheSamePhotos) {
    TrashWorld world;
    const auto paths = world.make_photos(kPhotos);
    fs::create_directories(world.trash());
    for (int round = 0; round < 3; ++round) {
        HarnessClient one(world.options());
        HarnessClient two(world.options());
        const auto a = one.start("trash_photos", {{"paths", paths}});
        const auto b = two.start("trash_photos", {{"paths", paths}});
        one.wait_for(a);
        two.wait_for(b);
        const auto list = one.call("list_trash");
        ASSERT_TRUE(list.ok) << list.err.value_or("");
        for (const auto& batch : *list.ok)
            for (const auto& p : batch["photos"])
                EXPECT_TRUE(fs::exists(p["stored_path"].get<std::string>()))
                    << "round " << round << ": " << p["original"] << " is listed but not held";
        expect_nothing_lost(world, listed_photos(*list.ok), "round " + std::to_string(round));
        // The second window ends first: its start's tidying, which may come as late as now on a
        // busy machine, holds each batch for a moment, and a put-back meanwhile is refused.
        EXPECT_EQ(two.finish(), 0);
        for (const auto& batch : *list.ok) {
            const auto undone = one.call("undo_trash", {{"batchId", batch["batch_id"]}});
            EXPECT_TRUE(undone.ok) << undone.err.value_or("");
        }
        EXPECT_EQ(one.finish(), 0);
        for (const auto& [path, content] : world.bytes) ASSERT_EQ(read_text(path), content) << path;
    }
}

TEST(TrashCrash, KilledWhileTrashing) {
    TrashWorld world;
    crash_while_trashing(world);
}

TEST(TrashCrash, KilledWhilePuttingBack) {
    TrashWorld world;
    crash_while_putting_back(world);
}

TEST(TrashCrash, KilledWhileTrashingAcrossFileSystems) {
    ShmDir shm;
    if (!shm.path()) GTEST_SKIP() << "no second writable file system at /dev/shm";
    TrashWorld world(*shm.path());
    crash_while_trashing(world);
}

TEST(TrashCrash, KilledWhilePuttingBackAcrossFileSystems) {
    ShmDir shm;
    if (!shm.path()) GTEST_SKIP() << "no second writable file system at /dev/shm";
    TrashWorld world(*shm.path());
    crash_while_putting_back(world);
}

// A trashing killed while it makes its batch folder or writes the folder's first list leaves a
// batch that holds nothing but, at most, a half-written list. The next start removes it without
// being asked to do anything, and every photo is at its place.
TEST(TrashCrash, AKillWhileABatchIsMadeLeavesNoFolderAfterTheNextStart) {
    TrashWorld world;
    const auto paths = world.make_photos(2);
    fs::create_directories(world.trash());
    bool half_written = false;
    const auto all_home = [&] {
        return std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return fs::exists(p); });
    };
    // Each kill one step later, until one falls after a photo has moved.
    for (std::uint64_t k = 1; all_home(); ++k) {
        ASSERT_LE(k, 60u) << "no photo ever moved";
        ASSERT_FALSE(run_until(world, k, "trash_photos", {{"paths", paths}})) << k << ": not killed";
        if (!all_home()) break;
        half_written = half_written || !temporaries_below(world.trash()).empty();
        {
            HarnessClient h(world.options());
            EXPECT_EQ(h.finish(), 0);
        }
        EXPECT_TRUE(folder_is_bare(world.trash())) << "killed before step " << k;
    }
    EXPECT_TRUE(half_written) << "no kill fell while the batch's list was written";
}

// The same on a FAT card through FUSE, whose rename stamps the file with the current time, with
// the trash on the disk: every move crosses file systems and every set-aside moves the time.
TEST(TrashCrash, KilledWhileTrashingFromAFatCard) {
    FatCard card;
    if (!card.path()) GTEST_SKIP() << "no FAT card through FUSE here: " << card.why_not();
    TrashWorld world(*card.path());
    world.swept_at_next_write = true;
    crash_while_trashing(world);
}

// A start after a kill, then a put-back of everything listed: nothing is lost, every photo is
// back with its bytes and its own date to the nanosecond (as its file system keeps it), and
// nothing of ours is left in the trash or beside the photos.
void put_back_keeping_dates(TrashWorld& world, const std::string& where) {
    // The start's tidying may give a photo set aside in a batch its name back: the user's list
    // comes after it.
    HarnessClient h(world.options({{"PELVOR_HARNESS_AFTER_START_SWEEPS", "1"}}));
    const auto list = h.call("list_trash");
    ASSERT_TRUE(list.ok) << where << ": " << list.err.value_or("");
    expect_nothing_lost(world, listed_photos(*list.ok), where);
    for (const auto& b : *list.ok) {
        const auto undone = h.call("undo_trash", {{"batchId", b["batch_id"]}});
        ASSERT_TRUE(undone.ok) << where << ": " << undone.err.value_or("");
    }
    for (const auto& [path, content] : world.bytes) {
        ASSERT_EQ(read_text(path), content) << where << ": " << path;
        const auto date = TrashWorld::date_of(path);
        ASSERT_TRUE(date) << where << ": " << path;
        const auto& own = world.dates.at(path);
        EXPECT_TRUE(date->tv_sec == own.tv_sec && date->tv_nsec == own.tv_nsec)
            << where << ": " << path << " is dated " << date->tv_sec << "." << date->tv_nsec << ", not "
            << own.tv_sec << "." << own.tv_nsec;
    }
    EXPECT_EQ(h.call("empty_trash").ok, ordered_json(0)) << where;
    EXPECT_EQ(h.finish(), 0);
    if (world.swept_at_next_write)
        for (const auto& folder : fs::directory_iterator(world.photos))
            util::remove_stale_temporaries(folder.path());
    EXPECT_TRUE(folder_is_bare(world.trash())) << where;
    EXPECT_TRUE(temporaries_below(world.photos).empty()) << where;
}

// A trashing, then a put-back, of a few dated photos killed at every step that may change the
// disk, each kill followed by a start and a put-back of everything: nothing lost, every date kept.
enum class Killed { Trashing = 1, PuttingBack = 2, Both = 3 };
void killed_at_every_step_keeping_dates(TrashWorld& world, Killed killed) {
    const auto paths = world.make_photos(3);
    world.date_photos();
    const ordered_json trash_args{{"paths", paths}};
    fs::create_directories(world.trash());
    int kills = 0;
    // Each run is counted first, then killed at each of its steps; `args` makes each run's request.
    const auto kill_each = [&](const std::string& what, std::string_view command,
                               const std::function<ordered_json()>& args) {
        const auto steps = run_until(world, 0, command, args());
        ASSERT_TRUE(steps && *steps > 3) << what << ": steps counted: " << steps.value_or(0);
        put_back_keeping_dates(world, what + " not killed");
        for (std::uint64_t k = 1; k <= *steps; ++k) {
            const std::string where =
                what + " killed before step " + std::to_string(k) + " of " + std::to_string(*steps);
            ASSERT_FALSE(run_until(world, k, command, args())) << where << ": not killed";
            put_back_keeping_dates(world, where);
            ++kills;
        }
    };
    if (static_cast<int>(killed) & static_cast<int>(Killed::Trashing))
        kill_each("trashing", "trash_photos", [&] { return trash_args; });
    if (static_cast<int>(killed) & static_cast<int>(Killed::PuttingBack))
        kill_each("put-back", "undo_trash", [&] {
            return ordered_json{{"batchId", trash_all(world, paths)}};
        });
    ::testing::Test::RecordProperty("kill_points", kills);
}

TEST(TrashCrash, KilledAtEveryStepEveryDateIsKept) {
    TrashWorld world;
    killed_at_every_step_keeping_dates(world, Killed::Both);
}

TEST(TrashCrash, KilledAtEveryStepFromMemoryEveryDateIsKept) {
    ShmDir shm;
    if (!shm.path()) GTEST_SKIP() << "no second writable file system at /dev/shm";
    TrashWorld world(*shm.path());
    killed_at_every_step_keeping_dates(world, Killed::Both);
}

TEST(TrashCrash, KilledAtEveryStepWhileTrashingFromAFatCard) {
    FatCard card;
    if (!card.path()) GTEST_SKIP() << "no FAT card through FUSE here: " << card.why_not();
    TrashWorld world(*card.path());
    world.swept_at_next_write = true;
    killed_at_every_step_keeping_dates(world, Killed::Trashing);
}

// The card stamps a file with the time of its rename: a put-back killed once a photo's copy took
// its name there, before it got its date back, leaves the date only in the batch and its list.
TEST(TrashCrash, KilledWhilePuttingBackOntoAFatCard) {
    FatCard card;
    if (!card.path()) GTEST_SKIP() << "no FAT card through FUSE here: " << card.why_not();
    TrashWorld world(*card.path());
    world.swept_at_next_write = true;
    killed_at_every_step_keeping_dates(world, Killed::PuttingBack);
}

// The trash on a FAT card, which keeps times in steps of two seconds, for photos on the disk.
TEST(TrashCrash, KilledAtEveryStepWithTheTrashOnAFatCardEveryDateIsKept) {
    FatCard card;
    if (!card.path()) GTEST_SKIP() << "no FAT card through FUSE here: " << card.why_not();
    TrashWorld world(std::nullopt, *card.path() / "data");
    killed_at_every_step_keeping_dates(world, Killed::Both);
}

// A put-back across file systems killed while it copies a photo home leaves half a copy beside
// the photos. The next start removes it; so does emptying the trash when no list names its
// folder (a run of an older program, or a folder the start passed over).
TEST(TrashCrash, AKilledPutBackAcrossFileSystemsLeavesNothingBehind) {
    ShmDir shm;
    if (!shm.path()) GTEST_SKIP() << "no second writable file system at /dev/shm";
    TrashWorld world(*shm.path());
    const auto paths = world.make_photos(4);
    fs::create_directories(world.trash());
    const auto counted = trash_all(world, paths);
    const auto steps = run_until(world, 0, "undo_trash", {{"batchId", counted}});
    ASSERT_TRUE(steps && *steps > 8) << "steps counted: " << steps.value_or(0);

    int left = 0;
    for (std::uint64_t k = 1; k <= *steps; ++k) {
        const std::string where = "killed before step " + std::to_string(k) + " of " + std::to_string(*steps);
        const auto batch = trash_all(world, paths);
        ASSERT_FALSE(run_until(world, k, "undo_trash", {{"batchId", batch}})) << where << ": not killed";
        if (temporaries_below(world.photos).empty()) {
            put_everything_back(world);
            EXPECT_TRUE(temporaries_below(world.trash()).empty()) << where;
            continue;
        }
        const bool by_emptying = ++left % 2 == 0;
        if (by_emptying) fs::remove_all(world.home.path() / "data" / platform::kAppIdentifier / "writing");
        HarnessClient h(world.options());
        if (by_emptying) {
            EXPECT_TRUE(h.call("empty_trash").ok) << where;
        }
        EXPECT_EQ(h.finish(), 0);
        EXPECT_TRUE(temporaries_below(world.photos).empty())
            << where << (by_emptying ? ", then emptied" : "");
        if (by_emptying) {
            world.restore_missing();
        } else {
            put_everything_back(world);
        }
        for (const auto& [path, content] : world.bytes)
            ASSERT_EQ(read_text(path), content) << where << ": " << path;
        EXPECT_TRUE(temporaries_below(world.trash()).empty()) << where;
    }
    EXPECT_GE(left, 2) << "no kill fell while a photo was copied home";
}

// An editor saves a new version over a photo (or a program writes one into the photo itself)
// while it is copied to the trash on another file system, and the trashing is killed at every
// step: after a restart the new version is at its place whenever the save happened, no batch lists
// the photo, nothing else is lost, and putting back or emptying leaves nothing behind. Without a
// kill the photo is refused as changed.
void killed_at_every_step_while_a_photo_is_saved(bool into) {
    ShmDir shm;
    if (!shm.path()) GTEST_SKIP() << "no second writable file system at /dev/shm";
    TrashWorld world(*shm.path());
    const auto paths = world.make_photos(4);
    const std::string saved = paths[2];
    const std::string old_version = world.bytes[saved];
    const std::string new_version = "a new version, saved by an editor";
    const auto save_from = fs::path(saved).parent_path() / "new version.tmp";
    const ordered_json trash_args{{"paths", paths}};
    const auto options = [&](std::uint64_t kill_at) {
        std::vector<std::pair<std::string, std::string>> extra{
            {"PELVOR_HARNESS_KILL_AT_STEP", std::to_string(kill_at)},
            {"PELVOR_HARNESS_SAVE_OVER", saved},
            {"PELVOR_HARNESS_SAVE_FROM", save_from.string()}};
        if (into) extra.emplace_back("PELVOR_HARNESS_SAVE_INTO", "1");
        return world.options(extra);
    };
    fs::create_directories(world.trash());

    std::uint64_t steps = 0;
    {
        write_text(save_from, new_version);
        HarnessClient h(options(0));
        const auto answer = h.call("trash_photos", trash_args);
        ASSERT_TRUE(answer.ok) << answer.err.value_or("");
        EXPECT_EQ((*answer.ok)["count"], paths.size() - 1);
        EXPECT_EQ((*answer.ok)["refused"], (ordered_json{{{"path", saved}, {"reason", "changed"}}}));
        EXPECT_EQ(h.finish(), 0);
        const auto closing = h.next_answer_line(std::chrono::milliseconds(0));
        ASSERT_TRUE(closing && closing->contains("file_steps"));
        steps = (*closing)["file_steps"].get<std::uint64_t>();
        EXPECT_EQ(read_text(saved), new_version);
        put_everything_back(world);
    }

    bool put_back = true;
    for (std::uint64_t k = 1; k <= steps; ++k) {
        const std::string where = "killed before step " + std::to_string(k) + " of " + std::to_string(steps);
        write_text(saved, old_version);
        write_text(save_from, new_version);
        world.bytes[saved] = old_version;
        {
            HarnessClient h(options(k));
            h.start("trash_photos", trash_args);
            ASSERT_EQ(h.finish(), 128 + 9) << where << ": the harness was not killed";
        }
        if (!fs::exists(save_from)) world.bytes[saved] = new_version;
        fs::remove(save_from);
        {
            HarnessClient h(world.options());
            const auto list = h.call("list_trash");
            ASSERT_TRUE(list.ok) << where << ": " << list.err.value_or("");
            if (world.bytes[saved] == new_version) {
                EXPECT_FALSE(listed_photos(*list.ok).contains(saved))
                    << where << ": the old version is listed";
            }
            EXPECT_EQ(h.finish(), 0);
        }
        recover(world, put_back, where);
        put_back = !put_back;
    }
}

TEST(TrashCrash, KilledAtEveryStepWhileAPhotoIsSavedOverDuringItsMove) {
    killed_at_every_step_while_a_photo_is_saved(false);
}

TEST(TrashCrash, KilledAtEveryStepWhileAPhotoIsWrittenIntoDuringItsMove) {
    killed_at_every_step_while_a_photo_is_saved(true);
}

// A photo written into just as its move across file systems sets it aside, on a disk that fails
// every step from then on: nothing can give the new version back its name or a visible one. The
// answer names it where it is, under its hidden name, and the next start gives it a visible name
// in its folder; the reviewed version stays listed in the trash.
TEST(TrashCrash, ANewVersionThatADiskKeepsHiddenIsNamedAndVisibleAfterTheNextStart) {
    ShmDir shm;
    if (!shm.path()) GTEST_SKIP() << "no second writable file system at /dev/shm";
    TrashWorld world(*shm.path());
    const auto paths = world.make_photos(1);
    const fs::path photo = paths[0];
    const std::string old_version = world.bytes[paths[0]];
    const std::string new_version = "a new version, written as the photo was set aside";
    const auto save_from = photo.parent_path() / "new version.tmp";
    write_text(save_from, new_version);
    fs::create_directories(world.trash());
    {
        HarnessClient h(world.options({{"PELVOR_HARNESS_SAVE_OVER", photo.string()},
                                       {"PELVOR_HARNESS_SAVE_FROM", save_from.string()},
                                       {"PELVOR_HARNESS_SAVE_INTO", "1"},
                                       {"PELVOR_HARNESS_SAVE_AT", "aside"},
                                       {"PELVOR_HARNESS_FAILING_DISK", "1"}}));
        // Whether the answer tells a move or a failure that left the photo in the trash, it names
        // the new version.
        const auto answer = h.call("trash_photos", {{"paths", paths}});
        constexpr std::string_view kLeft = "left_in_trash:";
        const std::string shown = answer.ok ? answer.ok->dump() : answer.err.value_or("");
        ASSERT_TRUE(answer.ok || shown.starts_with(kLeft)) << shown;
        const auto told = answer.ok ? *answer.ok : ordered_json::parse(shown.substr(kLeft.size()));
        ASSERT_EQ(told.value("kept_aside", ordered_json::array()).size(), 1u) << shown;
        const auto& kept = told["kept_aside"][0];
        EXPECT_EQ(kept["path"], photo.string());
        const fs::path kept_as = kept["kept_as"].get<std::string>();
        EXPECT_EQ(kept_as.parent_path(), photo.parent_path());
        EXPECT_EQ(read_text(kept_as), new_version);
        EXPECT_EQ(h.finish(), 0);
    }
    EXPECT_FALSE(fs::exists(photo));
    {
        HarnessClient h(world.options());
        const auto list = h.call("list_trash");
        ASSERT_TRUE(list.ok) << list.err.value_or("");
        const auto listed = listed_photos(*list.ok);
        ASSERT_TRUE(listed.contains(photo.string()));
        EXPECT_EQ(read_text(listed.at(photo.string())), old_version);
        EXPECT_EQ(h.finish(), 0);
    }
    EXPECT_EQ(read_text(photo), new_version);
    EXPECT_TRUE(temporaries_below(photo.parent_path()).empty());
}

// The tidying of the trash at start looks at the photos' places of a batch that holds only its
// list; one such place may stop answering (a card whose FUSE driver was stopped). While that look
// waits, a trash sent meanwhile answers, and the program ends as soon as it is asked to.
TEST(TrashAtStart, ATidyingHeldAtAPhotosPlaceHoldsNoTrashAndNoEnd) {
    TrashWorld world;
    const auto paths = world.make_photos(2);
    // A batch that a kill cut off before its photo moved: its list alone, naming a photo at home.
    const auto spent = world.trash() / "1000";
    fs::create_directories(spent);
    write_text(
        spent / "manifest.json",
        ordered_json::array({{{"original", paths[0]}, {"stored", "0_IMG_0.jpg"}, {"preview", nullptr}}})
            .dump());
    HarnessClient h(world.options({{"PELVOR_HARNESS_HOLD_LOOKS", paths[0]}}));
    // The start's tidying is at the photo's place, and stays there until the input ends.
    const auto held = h.next_answer_line(HarnessClient::kDefaultTimeout);
    ASSERT_TRUE(held && held->contains("held")) << (held ? held->dump() : "no look was held");
    const auto moved = h.start("trash_photos", {{"paths", {paths[1]}}});
    std::optional<Answer> answer;
    try {
        answer = h.wait_for(moved, std::chrono::seconds(1));
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the trash did not answer while the tidying waited: " << e.what();
    }
    if (answer) {
        ASSERT_TRUE(answer->ok) << answer->err.value_or("");
        EXPECT_EQ((*answer->ok)["count"], 1);
    }
    try {
        EXPECT_EQ(h.finish(std::chrono::seconds(1)), 0);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the harness did not end: " << e.what();
    }
    EXPECT_TRUE(fs::exists(paths[0]));
    EXPECT_FALSE(fs::exists(paths[1]));
}

// A photo's place on a FUSE file system (a card, and likewise a network share) is never looked at
// by the start's tidying or by a listing: its driver may have stopped. A batch that holds only its
// list goes all the same, since it holds nothing of the photo.
TEST(TrashAtStart, APhotosPlaceOnAShareIsNotLookedAt) {
    FatCard card;
    if (!card.path()) GTEST_SKIP() << "no FAT card through FUSE here: " << card.why_not();
    TrashWorld world(*card.path());
    const auto paths = world.make_photos(1);
    const auto spent = world.trash() / "1000";
    fs::create_directories(spent);
    write_text(
        spent / "manifest.json",
        ordered_json::array({{{"original", paths[0]}, {"stored", "0_IMG_0.jpg"}, {"preview", nullptr}}})
            .dump());
    HarnessClient h(world.options({{"PELVOR_HARNESS_HOLD_LOOKS", paths[0]}}));
    EXPECT_EQ(h.call("list_trash").ok, ordered_json::array());
    EXPECT_EQ(h.finish(), 0);
    EXPECT_EQ(h.next_answer_line(std::chrono::milliseconds(0)), std::nullopt);
    EXPECT_FALSE(fs::exists(spent));
    EXPECT_EQ(read_text(paths[0]), world.bytes[paths[0]]);
}

}  // namespace
}  // namespace pelvor::test
