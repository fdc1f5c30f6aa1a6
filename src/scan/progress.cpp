/*
 * Each finish_one counts atomically and sends progress on every 100th item, on the last, or once
 * 250 ms have passed since the last send; time is measured from construction by the given clock.
 */
#include "scan/progress.hpp"

#include <nlohmann/json.hpp>

namespace pelvor::scan {

void emit_progress(Emitter& events, std::string_view name, const ScanProgress& p) {
    // "job": null until a job's own channel names it (a regroup of no job, a download).
    events.emit(name, nlohmann::ordered_json{
                          {"done", p.done}, {"total", p.total}, {"phase", p.phase}, {"job", nullptr}});
}

ProgressThrottle::ProgressThrottle(Emitter& events, std::string_view name, std::uint64_t total,
                                   std::uint8_t phase, Clock clock)
    : events_(events), name_(name), total_(total), phase_(phase), clock_(clock), start_(clock()) {}

std::uint64_t ProgressThrottle::now_ms() const {
    const auto elapsed = clock_() - start_;
    // A clock that runs back gives 0 instead of a huge wrapped unsigned value.
    if (elapsed.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void ProgressThrottle::finish_one() {
    const auto done = done_.fetch_add(1, std::memory_order_relaxed) + 1;
    const auto now = now_ms();
    if (done % 100 == 0 || done == total_) {
        // A milestone also resets the timer, so no timed send follows right after it.
        last_ms_.store(now, std::memory_order_relaxed);
    } else {
        const auto last = last_ms_.load(std::memory_order_relaxed);
        // With last = 1000 ms, now = 1200 is skipped (200 < 250) and now = 1260 is sent.
        if (now < last || now - last < 250) return;
        last_ms_.store(now_ms(), std::memory_order_relaxed);
    }
    emit_progress(events_, name_, {done, total_, phase_});
}

}  // namespace pelvor::scan
