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

// While a scan is at its work, a move to the trash, an Undo or Put back and an emptying answer
// "busy" and move nothing; once the scan has ended they work again.
TEST_F(JobsTest, TheTrashAnswersBusyWhileAScanWorks) {
    namespace fs = std::filesystem;
    const auto a = first / "a.jpg";
    const auto b = first / "b.jpg";
    write_file(a, "A");
    write_file(b, "B");
    const auto before = call(app, "trash_photos", {{"paths", {a.string()}}});
    ASSERT_TRUE(before) << before.error();
    const std::string batch = (*before)["batch_id"];

    auto scan = held_scan();
    const auto busy = std::unexpected(std::string("busy"));
    EXPECT_EQ(call(app, "trash_photos", {{"paths", {b.string()}}}), busy);
    EXPECT_EQ(call(app, "undo_trash", {{"batchId", batch}}), busy);
    EXPECT_EQ(call(app, "empty_trash"), busy);
    EXPECT_TRUE(fs::exists(b));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(dir / "data" / platform::kAppIdentifier / "trash" / batch));
    release();
    ASSERT_TRUE(scan.get());

    EXPECT_EQ(call(app, "undo_trash", {{"batchId", batch}}), json(1));
    EXPECT_TRUE(fs::exists(a));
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
                                       {"review", 2},
                                       {"viewed", false}}));
    // The first regroup of its review ends the job.
    const auto regroup = call(app, "regroup", {{"threshold", 28}, {"withPhotos", false}});
    ASSERT_TRUE(regroup) << regroup.error();
    EXPECT_TRUE(dump_json(*regroup).ends_with(R"(,"review":2})"));
    status = call(app, "job_status");
    EXPECT_EQ((*status)["last"]["job"], 3);
    EXPECT_EQ((*status)["last"]["viewed"], true);
    // A failed project opening is told as the last job; the review stays.
    EXPECT_FALSE(call(app, "import_project", {{"path", (dir / "nowhere.pelvor").string()}}));
    status = call(app, "job_status");
    EXPECT_EQ((*status)["review"], 2);
    EXPECT_EQ((*status)["last"]["kind"], "project");
    EXPECT_EQ((*status)["last"]["path"], (dir / "nowhere.pelvor").string());
    EXPECT_EQ((*status)["last"]["outcome"], "failed");
}

// What a move answered waits for the page, which takes it once; so does a put-back's failure.
TEST_F(JobsTest, AMovesAndAPutBacksAnswersWaitForAPageToTakeThem) {
    release();
    EXPECT_EQ(call(app, "take_trash_answer"), json(nullptr));
    const auto nowhere = (dir / "nowhere.jpg").string();
    const auto moved = call(app, "trash_photos", {{"paths", {nowhere}}});
    ASSERT_TRUE(moved) << moved.error();
    const auto taken = call(app, "take_trash_answer");
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(*taken, (json{{"act", "move"}, {"paths", {nowhere}}, {"answer", *moved}}));
    EXPECT_EQ(call(app, "take_trash_answer"), json(nullptr));

    const auto put_back = call(app, "undo_trash", {{"batchId", "404"}});
    ASSERT_FALSE(put_back);
    EXPECT_EQ(call(app, "take_trash_answer"),
              (json{{"act", "put_back"}, {"batch_id", "404"}, {"error", put_back.error()}}));
}

// The registry itself: a job runs from its start to the first regroup of the review it installed,
// which is its own only while no newer job has started. While that regroup runs, the end told is
// the one before it: a page that comes back then follows the job, and learns its end once its
// review has been shown.
TEST(JobRegistry, AJobRunsUntilTheFirstRegroupOfItsReviewHasAnswered) {
    Jobs jobs;
    const auto scan = jobs.begin(JobKind::Scan, {"/a"});
    ASSERT_EQ(scan, 1u);
    jobs.installed(5);
    jobs.work_ended(*scan, JobOutcome::Done);
    // Waiting for its first view: no job runs, and its end is told, not yet viewed.
    auto now = jobs.snapshot();
    EXPECT_FALSE(now.running);
    ASSERT_TRUE(now.last);
    EXPECT_EQ(now.last->job.id, *scan);
    EXPECT_EQ(now.last->review, 5u);
    EXPECT_FALSE(now.last->viewed);
    EXPECT_EQ(jobs.claim_first_view(4), std::nullopt);  // another review's regroup
    EXPECT_EQ(jobs.claim_first_view(5), scan);
    // Its first view runs: the job runs again, and no end of it is told.
    EXPECT_EQ(jobs.begin(JobKind::Project, {"/p.pelvor"}), std::nullopt);
    now = jobs.snapshot();
    EXPECT_EQ(now.running->id, *scan);
    EXPECT_FALSE(now.last);
    jobs.first_view_ended(*scan);
    now = jobs.snapshot();
    EXPECT_FALSE(now.running);
    EXPECT_EQ(now.last->job.id, *scan);
    EXPECT_TRUE(now.last->viewed);
    EXPECT_EQ(jobs.claim_first_view(5), std::nullopt);  // only the first

    // A job that starts before the regroup of the last one's review leaves that regroup to no job;
    // the end of the one that gave way is told until the new one ends.
    const auto project = jobs.begin(JobKind::Project, {"/p.pelvor"});
    jobs.installed(6);
    jobs.work_ended(*project, JobOutcome::Done, {}, json{{"photos", 2}});
    EXPECT_EQ(jobs.snapshot().last->summary, (json{{"photos", 2}}));
    const auto next = jobs.begin(JobKind::Scan, {"/b"});
    EXPECT_EQ(jobs.claim_first_view(6), std::nullopt);
    now = jobs.snapshot();
    EXPECT_EQ(now.running->id, *next);
    EXPECT_EQ(now.last->job.id, *project);
    EXPECT_FALSE(now.last->viewed);
    jobs.work_ended(*next, JobOutcome::Failed, "library");
    EXPECT_EQ(jobs.claim_first_view(6), std::nullopt);
    EXPECT_EQ(jobs.snapshot().last->job.id, *next);
    EXPECT_EQ(jobs.snapshot().last->error, "library");
}

// The answer of a move or a put-back waits for a page to take it, once; a new review drops it, as
// it drops the batches it spoke of.
TEST(JobRegistry, AMovesAnswerIsKeptUntilAPageTakesItOrANewReviewComes) {
    Jobs jobs;
    EXPECT_FALSE(jobs.take_trash_answer());
    jobs.trash_answered({TrashAnswer::Act::Move, json{"/a.jpg"}, json{{"batch_id", "1"}, {"count", 1}}, {}});
    jobs.trash_answered({TrashAnswer::Act::PutBack, json("1"), std::nullopt, "not_put_back:[]"});
    const auto taken = jobs.take_trash_answer();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->act, TrashAnswer::Act::PutBack);
    EXPECT_EQ(taken->error, "not_put_back:[]");
    EXPECT_FALSE(jobs.take_trash_answer());

    jobs.trash_answered({TrashAnswer::Act::Move, json{"/a.jpg"}, json{{"batch_id", "2"}, {"count", 1}}, {}});
    jobs.installed(3);
    EXPECT_FALSE(jobs.take_trash_answer());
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
