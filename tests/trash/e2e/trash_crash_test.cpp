// The trash survives a kill at any instant: the real harness is killed with SIGKILL at a spread
// of steps of the file layer while it trashes 200 photos or puts them back, on one file system
// and across two; after a restart every photo is whole at its place or listed in a batch, and
// putting back or emptying leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "trash/e2e/trash_world.hpp"

namespace pelvor::test {
namespace {

constexpr int kPhotos = 200;

enum class Crash { trashing, putting_back };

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
// spread over the moves up to the end, shifted by one step each so that across file systems the
// kills also fall on the different steps of one copy.
std::vector<std::uint64_t> kill_points(std::uint64_t steps) {
    constexpr std::uint64_t first = 8;
    constexpr std::uint64_t spread = 7;
    std::vector<std::uint64_t> points;
    for (std::uint64_t k = 1; k <= first; ++k) points.push_back(k);
    for (std::uint64_t i = 1; i <= spread; ++i)
        points.push_back(first + (steps - first) * i / (spread + 1) + i);
    points.push_back(steps);
    return points;
}

void crash_and_recover(TrashWorld& world, Crash crash) {
    const auto paths = world.make_photos(kPhotos);
    const ordered_json trash_args{{"paths", paths}};
    fs::create_directories(world.trash());  // so that every run takes the same steps

    // How many steps the whole command takes, counted in a run that is not killed.
    std::string batch;
    if (crash == Crash::putting_back) batch = trash_all(world, paths);
    const auto steps = crash == Crash::trashing ? run_until(world, 0, "trash_photos", trash_args)
                                                : run_until(world, 0, "undo_trash", {{"batchId", batch}});
    ASSERT_TRUE(steps && *steps > kPhotos) << "steps counted: " << steps.value_or(0);
    if (crash == Crash::trashing) put_everything_back(world);

    bool put_back = true;
    for (const auto k : kill_points(*steps)) {
        const std::string where = "killed before step " + std::to_string(k) + " of " + std::to_string(*steps);
        if (crash == Crash::putting_back) batch = trash_all(world, paths);
        const auto survived = crash == Crash::trashing
                                  ? run_until(world, k, "trash_photos", trash_args)
                                  : run_until(world, k, "undo_trash", {{"batchId", batch}});
        // A long put-back writes its progress now and then, so its steps vary a little in number:
        // the last point may come after its end.
        if (k != *steps) {
            EXPECT_FALSE(survived) << where << ": the harness was not killed";
        }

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
            // A copy that the kill left half made beside the photos goes with the next write there:
            // one photo of each folder leaves and comes back.
            world.restore_missing();
            const std::vector<std::string> one_per_folder(paths.begin(), paths.begin() + 4);
            const auto again = h.call("trash_photos", {{"paths", one_per_folder}});
            ASSERT_TRUE(again.ok) << where << ": " << again.err.value_or("");
            EXPECT_EQ(h.call("undo_trash", {{"batchId", (*again.ok)["batch_id"]}}).ok, ordered_json(4))
                << where;
        }
        EXPECT_EQ(h.call("list_trash").ok, ordered_json::array()) << where;
        EXPECT_EQ(h.finish(), 0);
        EXPECT_TRUE(folder_is_bare(world.trash())) << where;
        EXPECT_TRUE(temporaries_in(world.photos).empty()) << where;
        put_back = !put_back;
    }
}

TEST(TrashCrash, KilledWhileTrashing) {
    TrashWorld world;
    crash_and_recover(world, Crash::trashing);
}

TEST(TrashCrash, KilledWhilePuttingBack) {
    TrashWorld world;
    crash_and_recover(world, Crash::putting_back);
}

TEST(TrashCrash, KilledWhileTrashingAcrossFileSystems) {
    ShmDir shm;
    if (!shm.path()) GTEST_SKIP() << "no second writable file system at /dev/shm";
    TrashWorld world(*shm.path());
    crash_and_recover(world, Crash::trashing);
}

TEST(TrashCrash, KilledWhilePuttingBackAcrossFileSystems) {
    ShmDir shm;
    if (!shm.path()) GTEST_SKIP() << "no second writable file system at /dev/shm";
    TrashWorld world(*shm.path());
    crash_and_recover(world, Crash::putting_back);
}

}  // namespace
}  // namespace pelvor::test
