// Progress of long parallel work as events to the page, sent under one rule: every 100th item,
// the last item, and otherwise at most about every 250 ms.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "util/emitter.hpp"

namespace pelvor::scan {

inline constexpr std::string_view kScanProgressEvent = "scan-progress";
inline constexpr std::string_view kDownloadProgressEvent = "download-progress";

struct ScanProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint8_t phase = 0;  // 1 hashing, 2 analysis, 3 embeddings or a download pass
};

// Sends {"done","total","phase","job"}, "job" null: a job's own emitter puts its number there.
// An emitter never fails, so neither does this.
void emit_progress(Emitter& events, std::string_view name, const ScanProgress& progress);

// The shared state of one phase. Created by the phase's owner when the phase starts; each task
// calls finish_one() after each finished item.
class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock::time_point (*)();
    ProgressThrottle(Emitter& events, std::string_view name, std::uint64_t total, std::uint8_t phase,
                     Clock clock = &std::chrono::steady_clock::now);
    void finish_one();
    std::uint64_t done() const { return done_.load(std::memory_order_relaxed); }

private:
    std::uint64_t now_ms() const;

    Emitter& events_;
    std::string_view name_;
    std::uint64_t total_;
    std::uint8_t phase_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> last_ms_{0};
};

}  // namespace pelvor::scan
