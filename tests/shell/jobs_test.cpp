// One job at a time: a scan or a project opening asked for while another runs is refused with the
// fixed word, and the status answers which job runs, which review is held and how the last job
// ended.
#include "session/jobs.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "shell_fixture.hpp"

namespace pelvor::shell::test {
namespace {

// Holds the first "scan-progress" event until released: the scan that sends it stands still
// there, for as long as the test needs, whatever the machine's speed.
class GateEmitter final : public Emitter {
public:
    void emit(std::string_view name, const json& payload) override {
        {
            std::lock_guard lock(mutex_);
            events.emplace_back(std::string(name), payload);
        }
        if (name != "scan-progress" || held_) return;
        held_ = true;
        reached_.set_value();
        release_future_.wait();
    }
    void wait_until_held() { reached_.get_future().wait(); }
    void release() { release_.set_value(); }
    std::vector<json> progress() {
        std::lock_guard lock(mutex_);
        std::vector<json> out;
        for (const auto& [name, payload] : events)
            if (name == "scan-progress") out.push_back(payload);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, json>> events;
    std::atomic<bool> held_{false};
    std::promise<void> reached_;
    std::promise<void> release_;
    std::shared_future<void> release_future_ = release_.get_future().share();
};

class JobsTest : public ::testing::Test {
protected:
    JobsTest() {
        std::filesystem::create_directories(first);
        std::filesystem::create_directories(second);
    }
    ~JobsTest() override {
        if (!released) events.release();
        app.wait_idle();
    }

    // Starts a scan of `first` and waits until it stands at its first progress event.
    std::future<CommandResult> held_scan() {
        auto answer = std::async(std::launch::async, [this] {
            return call(app, "scan_folder", {{"paths", {first.string()}}});
        });
        events.wait_until_held();
        return answer;
    }
    void release() {
        released = true;
        events.release();
    }

    TempDir dir;
    std::filesystem::path first = dir / "first", second = dir / "second";
    GateEmitter events;
    bool released = false;
    App app{folders_in(dir.path()), events, {"pelvor"}};
};

TEST_F(JobsTest, ASecondJobIsRefusedAndTheRunningScanIsTold) {
    auto scan = held_scan();
    const auto status = call(app, "job_status");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(dump_json(*status), R"({"running":{"job":1,"kind":"scan","folders":[")" + first.string() +
                                      R"("],"phase":1,"done":0,"total":0},"review":0,"last":null})");

    // Refused before anything of theirs runs: no stop request is cleared, no project is read.
    EXPECT_EQ(call(app, "cancel_scan"), json(nullptr));
    EXPECT_EQ(call(app, "scan_folder", {{"paths", {second.string()}}}), std::unexpected(std::string("busy")));
    EXPECT_EQ(call(app, "import_project", {{"path", (dir / "nowhere.pelvor").string()}}),
              std::unexpected(std::string("busy")));
    // A regroup the user asks for is no job, and waits for nothing.
    const auto regroup = call(app, "regroup", {{"threshold", 28}, {"withPhotos", true}});
    ASSERT_TRUE(regroup) << regroup.error();
    EXPECT_TRUE(dump_json(*regroup).ends_with(R"(,"review":0})"));
    release();

    // The stop asked for before the refusals still stops the scan.
    EXPECT_EQ(scan.get(), std::unexpected(std::string("cancelled")));
    const auto ended = call(app, "job_status", {{"until", 1}});
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_EQ((*ended)["running"], json(nullptr));
    EXPECT_EQ((*ended)["last"], (json{{"job", 1},
                                      {"kind", "scan"},
                                      {"folders", {first.string()}},
                                      {"outcome", "stopped"},
                                      {"error", "cancelled"}}));
    // Every progress event of the scan named its job.
    for (const auto& p : events.progress()) EXPECT_EQ(p["job"], 1) << p.dump();
}

TEST_F(JobsTest, EachInstalledReviewHasItsNumberAndTheLastJobItsEnd) {
    release();
    EXPECT_EQ(call(app, "scan_folder", {{"paths", {first.string()}}}), json(0));
    EXPECT_EQ(call(app, "scan_folder", {{"paths", {(dir / "absent").string()}}}),
              std::unexpected(std::string("not a directory")));
    auto status = call(app, "job_status");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ((*status)["review"], 1);
    EXPECT_EQ((*status)["last"]["job"], 2);
    EXPECT_EQ((*status)["last"]["outcome"], "failed");
    EXPECT_EQ((*status)["last"]["error"], "not a directory");

    EXPECT_EQ(call(app, "scan_folder", {{"paths", {second.string()}}}), json(0));
    status = call(app, "job_status", {{"until", 3}});
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ((*status)["last"], (json{{"job", 3},
                                       {"kind", "scan"},
                                       {"folders", {second.string()}},
                                       {"outcome", "done"},
                                       {"review", 2}}));
    const auto regroup = call(app, "regroup", {{"threshold", 28}, {"withPhotos", false}});
    ASSERT_TRUE(regroup) << regroup.error();
    EXPECT_TRUE(dump_json(*regroup).ends_with(R"(,"review":2})"));
    // A failed project opening is told as the last job; the review stays.
    EXPECT_FALSE(call(app, "import_project", {{"path", (dir / "nowhere.pelvor").string()}}));
    status = call(app, "job_status");
    EXPECT_EQ((*status)["review"], 2);
    EXPECT_EQ((*status)["last"]["kind"], "project");
    EXPECT_EQ((*status)["last"]["path"], (dir / "nowhere.pelvor").string());
    EXPECT_EQ((*status)["last"]["outcome"], "failed");
}

// The registry itself: the first regroup of a review a job installed is the job's own, and only
// while no newer job runs.
TEST(JobRegistry, TheFirstRegroupOfAnInstalledReviewBelongsToItsJob) {
    Jobs jobs;
    const auto scan = jobs.begin(JobKind::Scan, {"/a"});
    ASSERT_EQ(scan, 1u);
    jobs.installed(5);
    jobs.end(*scan, JobEnd{{}, JobOutcome::Done, {}, 5, {}});
    EXPECT_FALSE(jobs.snapshot().running);
    EXPECT_EQ(jobs.claim_regroup(4), std::nullopt);  // another review's regroup
    EXPECT_EQ(jobs.claim_regroup(5), scan);
    EXPECT_EQ(jobs.begin(JobKind::Project, {"/p.pelvor"}), std::nullopt);  // the job runs on
    EXPECT_EQ(jobs.snapshot().running->id, 1u);
    jobs.regroup_ended(*scan);
    EXPECT_EQ(jobs.claim_regroup(5), std::nullopt);  // only the first

    // A job that starts before the regroup of the last one's review leaves that regroup to no job.
    const auto project = jobs.begin(JobKind::Project, {"/p.pelvor"});
    jobs.installed(6);
    jobs.end(*project, JobEnd{{}, JobOutcome::Done, {}, 6, {}});
    const auto next = jobs.begin(JobKind::Scan, {"/b"});
    EXPECT_EQ(jobs.claim_regroup(6), std::nullopt);
    jobs.end(*next, JobEnd{{}, JobOutcome::Failed, "library", 0, {}});
    EXPECT_EQ(jobs.claim_regroup(6), std::nullopt);
    EXPECT_EQ(jobs.snapshot().last->job.id, *next);
}

// The hold a window test puts on a job: a progress event still goes out, then the job's thread
// stands there until released; unheld, events pass on their own.
TEST(JobRegistry, AHeldJobStopsAfterItsProgressEventUntilReleased) {
    Jobs jobs;
    GateEmitter out;
    out.release();  // this emitter holds nothing itself: the registry's hold is tried here
    const auto id = jobs.begin(JobKind::Scan, {"/a"});
    JobEvents events(out, jobs, *id);
    events.emit(JobEvents::kProgressEvent, json{{"done", 0u}, {"total", 3u}, {"phase", 1u}});

    jobs.hold();
    std::atomic<bool> passed{false};
    std::thread job([&] {
        events.emit(JobEvents::kProgressEvent, json{{"done", 1u}, {"total", 3u}, {"phase", 1u}});
        passed = true;
    });
    // Once the thread stands at the hold, its event is out, the registry tells its count, and the
    // thread has not gone past it. A thread that never stops there fails here, released.
    const bool parked = jobs.wait_parked(1, std::chrono::seconds(60));
    EXPECT_TRUE(parked) << "the job's thread did not stop at the hold";
    EXPECT_EQ(out.progress().size(), 2u);
    EXPECT_EQ(jobs.snapshot().progress.done, 1u);
    EXPECT_FALSE(passed);
    jobs.release();
    job.join();
    EXPECT_TRUE(passed);
    EXPECT_EQ(out.progress().back()["job"], *id);
    // Released, the next events pass.
    events.emit(JobEvents::kProgressEvent, json{{"done", 2u}, {"total", 3u}, {"phase", 1u}});
    EXPECT_EQ(out.progress().size(), 3u);
}

}  // namespace
}  // namespace pelvor::shell::test
