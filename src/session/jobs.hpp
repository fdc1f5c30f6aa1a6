// The one long job that runs at a time, from its start to the first view of what it found: a scan,
// or a project opening, each together with the regroup that first shows the review it installed.
// The registry refuses a second job while one runs, remembers how far the running one has come and
// how the last one ended, and keeps the last move's or put-back's answer until a page has taken
// it, so that a page loaded again after its process ended is told what happened meanwhile. A
// regroup the user asks for later (the threshold, the days) is no job.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/emitter.hpp"
#include "util/json_fwd.hpp"

namespace pelvor {

// The error a scan or a project opening answers when another job runs; the page knows it.
inline constexpr std::string_view kJobBusy = "busy";

enum class JobKind { Scan, Project };
enum class JobOutcome { Done, Failed, Stopped };

struct JobProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint8_t phase = 0;  // 0 before any progress
};

struct JobInfo {
    std::uint64_t id = 0;
    JobKind kind = JobKind::Scan;
    std::vector<std::string> subject;  // a scan's folders; a project opening's file
};

struct JobEnd {
    JobInfo job;
    JobOutcome outcome = JobOutcome::Done;
    std::string error;         // failed or stopped: the job's answer
    std::uint64_t review = 0;  // done: the review it installed
    json summary;              // a project opening done: its answer
    bool viewed = false;       // done: the first regroup of its review has answered
};

struct JobSnapshot {
    std::optional<JobInfo> running;
    JobProgress progress;
    std::uint64_t review = 0;  // the number of the review held (0: none yet)
    std::optional<JobEnd> last;
};

// What a move to the trash or a put-back answered: what it was asked, and its answer or error.
struct TrashAnswer {
    enum class Act { Move, PutBack };
    Act act = Act::Move;
    json asked;  // a move's paths; a put-back's batch id
    std::optional<json> answer;
    std::string error;  // when there is no answer
};

class Jobs {
public:
    // Starts a job unless one runs: its number, or none. A job whose review no regroup has shown
    // yet gives way: that review is shown by a regroup of no job.
    std::optional<std::uint64_t> begin(JobKind kind, std::vector<std::string> subject) {
        std::lock_guard lock(mutex_);
        if (current_ && current_->stage != Stage::Waiting) return std::nullopt;
        if (current_) {
            current_->end.job = std::move(current_->job);
            last_ = std::move(current_->end);
        }
        current_ = Current{JobInfo{++last_id_, kind, std::move(subject)}, Stage::Work, {}, {}};
        return current_->job.id;
    }

    // A progress event of the running job `id`. Events of one phase may come out of order: the
    // furthest count stands.
    void progress(std::uint64_t id, const JobProgress& p) {
        std::lock_guard lock(mutex_);
        if (!runs(id)) return;
        auto& now = current_->progress;
        if (p.phase != now.phase || p.total != now.total || p.done > now.done) now = p;
    }

    // A review was installed: a scan's or an import's records replaced the held ones. A move's or
    // put-back's answer that no page has taken was about the review replaced, and goes with it.
    void installed(std::uint64_t review) {
        std::lock_guard lock(mutex_);
        review_ = review;
        trash_.reset();
        if (current_ && current_->stage == Stage::Work) current_->end.review = review;
    }

    // The job's own work ended. One that installed a review goes on in the first regroup of it.
    void work_ended(std::uint64_t id, JobOutcome outcome, std::string error = {}, json summary = {}) {
        std::lock_guard lock(mutex_);
        if (!runs(id)) return;
        auto& end = current_->end;
        end.outcome = outcome;
        end.error = std::move(error);
        end.summary = std::move(summary);
        if (outcome == JobOutcome::Done) {
            current_->stage = Stage::Waiting;
        } else {
            end.job = std::move(current_->job);
            last_ = std::move(end);
            current_.reset();
        }
        changed_.notify_all();
    }

    // A regroup of the review `review` starts. The first regroup of a review that a job installed is
    // that job's last step: answers the job's number then.
    std::optional<std::uint64_t> claim_first_view(std::uint64_t review) {
        std::lock_guard lock(mutex_);
        if (!current_ || current_->stage != Stage::Waiting || current_->end.review != review)
            return std::nullopt;
        current_->stage = Stage::FirstView;
        current_->progress = {};
        return current_->job.id;
    }

    // The regroup that `claim_first_view` gave to job `id` has answered: the job is over.
    void first_view_ended(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        if (!current_ || current_->job.id != id || current_->stage != Stage::FirstView) return;
        current_->end.viewed = true;
        current_->end.job = std::move(current_->job);
        last_ = std::move(current_->end);
        current_.reset();
        changed_.notify_all();
    }

    // Whether a scan or a project opening is at its own work (not the regroup that first shows
    // its review): it reads the photos' folders, and records what it finds there, meanwhile.
    bool at_work() const {
        std::lock_guard lock(mutex_);
        return current_ && current_->stage == Stage::Work;
    }

    // A job that waits for its first view runs no more: its work's end is the last one told. While
    // that view is made, the job runs again, and the last end told is the one before it.
    JobSnapshot snapshot() const {
        std::lock_guard lock(mutex_);
        JobSnapshot out{std::nullopt, {}, review_, last_};
        if (current_ && current_->stage == Stage::Waiting) {
            out.last = current_->end;
            out.last->job = current_->job;
        } else if (current_) {
            out.running = current_->job;
            out.progress = current_->progress;
        }
        return out;
    }

    // Blocks while job `id` runs.
    void wait_while_running(std::uint64_t id) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !runs(id); });
    }

    // The answer of a move or a put-back, kept until a page takes it.
    void trash_answered(TrashAnswer answer) {
        std::lock_guard lock(mutex_);
        trash_ = std::move(answer);
    }
    std::optional<TrashAnswer> take_trash_answer() {
        std::lock_guard lock(mutex_);
        return std::exchange(trash_, std::nullopt);
    }

    // For automation only (a test that ends the page's process while a job runs): from `hold` on,
    // every progress event of a job stops its thread, once the event is out, until `release`; so do
    // an opening's start and a first view's start, which send none.
    // Never armed in a normal run, where passing costs one atomic load.
    void hold() {
        std::lock_guard lock(gate_mutex_);
        held_ = true;
        gate_armed_.store(true, std::memory_order_release);
    }
    void release() {
        {
            std::lock_guard lock(gate_mutex_);
            held_ = false;
            gate_armed_.store(false, std::memory_order_release);
        }
        gate_.notify_all();
    }
    void pass_gate() {
        if (!gate_armed_.load(std::memory_order_acquire)) return;
        std::unique_lock lock(gate_mutex_);
        if (!held_) return;
        ++parked_;
        gate_.notify_all();
        gate_.wait(lock, [&] { return !held_; });
        --parked_;
    }
    // Waits, up to `bound`, until `threads` threads stand at the hold; answers whether they do. A
    // test that checks a held thread has not gone on looks only once it is known to stand there.
    bool wait_parked(std::size_t threads, std::chrono::milliseconds bound) {
        std::unique_lock lock(gate_mutex_);
        return gate_.wait_for(lock, bound, [&] { return parked_ >= threads; });
    }

private:
    // Work: the scan or the import runs. Waiting: it installed a review that no regroup has shown
    // yet. FirstView: the regroup that first shows it runs.
    enum class Stage { Work, Waiting, FirstView };
    struct Current {
        JobInfo job;
        Stage stage = Stage::Work;
        JobProgress progress;
        JobEnd end;
    };

    bool runs(std::uint64_t id) const {
        return current_ && current_->job.id == id && current_->stage != Stage::Waiting;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t last_id_ = 0;
    std::optional<Current> current_;
    std::uint64_t review_ = 0;
    std::optional<JobEnd> last_;
    std::optional<TrashAnswer> trash_;
    std::atomic<bool> gate_armed_{false};
    std::mutex gate_mutex_;
    std::condition_variable gate_;
    bool held_ = false;
    std::size_t parked_ = 0;  // threads standing at the hold
};

// The events of one job: its progress events carry the job's number and are noted in the
// registry; the other events pass as they are.
class JobEvents final : public Emitter {
public:
    static constexpr std::string_view kProgressEvent = "scan-progress";

    JobEvents(Emitter& out, Jobs& jobs, std::uint64_t id) : out_(out), jobs_(jobs), id_(id) {}

    void emit(std::string_view name, const json& payload) override {
        if (name != kProgressEvent || !payload.is_object()) return out_.emit(name, payload);
        json marked = payload;
        marked["job"] = id_;
        const auto number = [&](const char* key) {
            const auto it = payload.find(key);
            return it != payload.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
        };
        jobs_.progress(id_, {number("done"), number("total"), static_cast<std::uint8_t>(number("phase"))});
        out_.emit(name, marked);
        jobs_.pass_gate();
    }

private:
    Emitter& out_;
    Jobs& jobs_;
    std::uint64_t id_;
};

// The first regroup of a review, which is the last step of the job that installed it when that job
// waits for it: while it lives, its events are the job's, and its end ends the job. Any other
// regroup passes its events as they are.
class FirstView {
public:
    FirstView(Jobs* jobs, std::uint64_t review, Emitter& out) : jobs_(jobs), out_(out) {
        if (jobs_) job_ = jobs_->claim_first_view(review);
        if (!job_) return;
        events_.emplace(out, *jobs_, *job_);
        // An opening sends no progress of its own, nor does this regroup when every embedding is
        // known: a hold stops the job here once as well.
        jobs_->pass_gate();
    }
    ~FirstView() {
        if (job_) jobs_->first_view_ended(*job_);
    }
    FirstView(const FirstView&) = delete;
    FirstView& operator=(const FirstView&) = delete;

    Emitter& events() { return events_ ? static_cast<Emitter&>(*events_) : out_; }

private:
    Jobs* jobs_;
    Emitter& out_;
    std::optional<std::uint64_t> job_;
    std::optional<JobEvents> events_;
};

}  // namespace pelvor
