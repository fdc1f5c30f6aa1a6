/*
 * Turns the Jobs record into command answers and runs work under it. run_job claims the job
 * through Jobs::begin, runs the work with an Env whose events go through JobEvents, and reports
 * how it ended with work_ended. job_status_command reads a snapshot of that record, and the
 * trash-answer pair stores an answer with trash_answered and hands it out once with
 * take_trash_answer.
 */
#include <exception>

#include "scan/scan_job.hpp"
#include "shell/commands.hpp"

namespace pelvor::shell {
namespace {

// A scan lists all its folders; a project names only the first entry of its subject, or an empty
// path when the subject is empty.
json job_json(const JobInfo& job) {
    json out{{"job", job.id}, {"kind", job.kind == JobKind::Scan ? "scan" : "project"}};
    if (job.kind == JobKind::Scan)
        out["folders"] = job.subject;
    else
        out["path"] = job.subject.empty() ? std::string() : job.subject.front();
    return out;
}

const char* outcome_name(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::Done:
            return "done";
        case JobOutcome::Failed:
            return "failed";
        case JobOutcome::Stopped:
            return "stopped";
    }
    // Reached only when outcome holds a value outside the three named ones; such a value reads as
    // failed.
    return "failed";
}

}  // namespace

CommandResult run_job(Env& env, JobKind kind, std::vector<std::string> subject,
                      const std::function<CommandResult(Env&)>& work) {
    // Without a Jobs record the work runs directly, with the caller's env and no busy check, and
    // nothing is recorded.
    if (!env.jobs) return work(env);
    Jobs& jobs = *env.jobs;
    const auto id = jobs.begin(kind, std::move(subject));
    // begin gives no id while another job runs; the answer is kJobBusy and work is never called.
    if (!id) return std::unexpected(std::string(kJobBusy));
    JobEvents events(env.events, jobs, *id);
    // The same env except its events, which now go through JobEvents tagged with this job's id.
    Env job_env{env.scan, env.cancel, events, env.folders, env.jobs};
    // An opening sends no progress of its own before its first view: a hold stops it here once.
    if (kind == JobKind::Project) jobs.pass_gate();
    // Exceptions become error results, so once begin has given an id, work_ended is reached on
    // every path.
    CommandResult result;
    try {
        result = work(job_env);
    } catch (const std::exception& e) {
        result = std::unexpected(std::string(e.what()));
    } catch (...) {
        result = std::unexpected(std::string("unexpected failure"));
    }
    // Only a project keeps its answer as the summary; a scan records an empty json. An error equal
    // to scan::kCancelled counts as stopped, any other as failed.
    if (result)
        jobs.work_ended(*id, JobOutcome::Done, {}, kind == JobKind::Project ? *result : json());
    else
        jobs.work_ended(*id, result.error() == scan::kCancelled ? JobOutcome::Stopped : JobOutcome::Failed,
                        result.error());
    return result;
}

CommandResult job_status_command(Jobs& jobs, std::optional<std::uint32_t> until) {
    if (until) jobs.wait_while_running(*until);
    // Read once, so every field of the answer comes from this single snapshot.
    const auto now = jobs.snapshot();
    json running = nullptr;
    if (now.running) {
        running = job_json(*now.running);
        running["phase"] = now.progress.phase;
        running["done"] = now.progress.done;
        running["total"] = now.progress.total;
    }
    json last = nullptr;
    if (now.last) {
        last = job_json(now.last->job);
        last["outcome"] = outcome_name(now.last->outcome);
        // Review, summary and viewed appear only for a done job; a failed or stopped one carries
        // its error text instead.
        if (now.last->outcome == JobOutcome::Done) {
            last["review"] = now.last->review;
            if (now.last->job.kind == JobKind::Project) last["summary"] = now.last->summary;
            last["viewed"] = now.last->viewed;
        } else {
            last["error"] = now.last->error;
        }
    }
    return json{{"running", std::move(running)}, {"review", now.review}, {"last", std::move(last)}};
}

CommandResult keep_trash_answer(Jobs& jobs, TrashAnswer::Act act, json asked, CommandResult result) {
    // Refused while a job is at its work, it did nothing: the answer kept before stands.
    if (!result && result.error() == kJobBusy) return result;
    TrashAnswer kept{act, std::move(asked), std::nullopt, {}};
    if (result)
        kept.answer = *result;
    else
        kept.error = result.error();
    jobs.trash_answered(std::move(kept));
    return result;
}

CommandResult take_trash_answer_command(Jobs& jobs) {
    auto taken = jobs.take_trash_answer();
    if (!taken) return json(nullptr);
    const bool move = taken->act == TrashAnswer::Act::Move;
    // A move keys what it was asked as "paths", a put-back as "batch_id"; a move of two files
    // gives {"act":"move","paths":[two paths],"answer":...}.
    json out{{"act", move ? "move" : "put_back"}, {move ? "paths" : "batch_id", std::move(taken->asked)}};
    if (taken->answer)
        out["answer"] = std::move(*taken->answer);
    else
        out["error"] = std::move(taken->error);
    return out;
}

}  // namespace pelvor::shell
