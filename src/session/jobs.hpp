// The one long job that runs at a time: a scan, or a project opening, each together with the
// regroup that first shows the review it installed. The registry refuses a second job while one
// runs, remembers how far the running one has come and how the last one ended, so that a page
// loaded again after its process ended can pick up where the native side is. A regroup the user
// asks for later (the threshold, the days) is no job.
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
};

struct JobSnapshot {
    std::optional<JobInfo> running;
    JobProgress progress;
    std::uint64_t review = 0;  // the number of the review held (0: none yet)
    std::optional<JobEnd> last;
};

class Jobs {
public:
    // Starts a job unless one runs: its number, or none.
    std::optional<std::uint64_t> begin(JobKind kind, std::vector<std::string> subject) {
        std::lock_guard lock(mutex_);
        if (running_) return std::nullopt;
        running_ = JobInfo{++last_id_, kind, std::move(subject)};
        progress_ = {};
        // A new job: the review of the one before is shown by a regroup of no job.
        first_regroup_.reset();
        return running_->id;
    }

    // A progress event of the running job `id`. Events of one phase may come out of order: the
    // furthest count stands.
    void progress(std::uint64_t id, const JobProgress& p) {
        std::lock_guard lock(mutex_);
        if (!running_ || running_->id != id) return;
        if (p.phase != progress_.phase || p.total != progress_.total || p.done > progress_.done)
            progress_ = p;
    }

    // A review was installed: the scan's or the import's records replaced the held ones.
    void installed(std::uint64_t review) {
        std::lock_guard lock(mutex_);
        review_ = review;
    }

    // The job's own work ended. A job that installed a review goes on in the first regroup of it.
    void end(std::uint64_t id, JobEnd end) {
        std::lock_guard lock(mutex_);
        if (!running_ || running_->id != id) return;
        end.job = std::move(*running_);
        if (end.outcome == JobOutcome::Done) first_regroup_ = FirstRegroup{end.job, end.review};
        last_ = std::move(end);
        running_.reset();
        changed_.notify_all();
    }

    // A regroup of the review `review` starts. The first regroup of a review that a job installed
    // is that job's, unless another job runs meanwhile: answers the job's number then.
    std::optional<std::uint64_t> claim_regroup(std::uint64_t review) {
        std::lock_guard lock(mutex_);
        if (running_ || !first_regroup_ || first_regroup_->review != review) return std::nullopt;
        running_ = std::move(first_regroup_->job);
        first_regroup_.reset();
        progress_ = {};
        return running_->id;
    }

    // The regroup that `claim_regroup` gave to job `id` has answered: the job is over.
    void regroup_ended(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        if (!running_ || running_->id != id) return;
        running_.reset();
        changed_.notify_all();
    }

    JobSnapshot snapshot() const {
        std::lock_guard lock(mutex_);
        return JobSnapshot{running_, progress_, review_, last_};
    }

    // Blocks while job `id` runs.
    void wait_while_running(std::uint64_t id) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !running_ || running_->id != id; });
    }

    // For automation only (a test that ends the page's process while a job runs): from `hold` on,
    // every progress event of a job stops its thread, once the event is out, until `release`.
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
    struct FirstRegroup {
        JobInfo job;
        std::uint64_t review = 0;
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t last_id_ = 0;
    std::optional<JobInfo> running_;
    JobProgress progress_;
    std::uint64_t review_ = 0;
    std::optional<JobEnd> last_;
    std::optional<FirstRegroup> first_regroup_;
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

}  // namespace pelvor
