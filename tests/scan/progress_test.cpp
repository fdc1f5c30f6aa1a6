/*
 * Checks how scan progress reaches an emitter: emit_progress sends a single event whose payload
 * holds done, total, phase and a null job, and ProgressThrottle turns a run of finish_one calls
 * into fewer events. The run helper drives a throttle from a fake clock, moving the shared time
 * forward by a fixed step before each item, and returns the recorded payloads as text.
 */
#include "scan/progress.hpp"

#include <gtest/gtest.h>

#include "recording_emitter.hpp"

using namespace pelvor;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// The time is a global so that fake_clock can be passed to the throttle as a plain function
// pointer, which cannot capture state.
steady_clock::time_point fake_now;
steady_clock::time_point fake_clock() { return fake_now; }

std::vector<std::string> run(std::uint64_t total, milliseconds per_item) {
    test::RecordingEmitter events;
    // Every run resets the shared time, so a run does not depend on the time left by the one
    // before it.
    fake_now = steady_clock::time_point{} + std::chrono::hours(1);
    scan::ProgressThrottle throttle(events, scan::kScanProgressEvent, total, 2, &fake_clock);
    for (std::uint64_t i = 0; i < total; ++i) {
        fake_now += per_item;
        throttle.finish_one();
    }
    return events.payloads(scan::kScanProgressEvent);
}

}  // namespace

TEST(Progress, PayloadHasTheThreeFiguresAndNoJob) {
    test::RecordingEmitter events;
    scan::emit_progress(events, "scan-progress", {7, 9, 1});
    const auto all = events.events();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, "scan-progress");
    EXPECT_EQ(all[0].second.dump(), R"({"done":7,"total":9,"phase":1,"job":null})");
}

TEST(Progress, EveryHundredthTheLastAndAfterQuietSpells) {
    using test::progress_text;
    // When no time passes between items, only every hundredth item and the last one are sent: 250
    // items give 100, 200 and 250.
    EXPECT_EQ(run(250, milliseconds(0)), (std::vector{progress_text(100, 250, 2), progress_text(200, 250, 2),
                                                      progress_text(250, 250, 2)}));
    EXPECT_EQ(run(1, milliseconds(0)), std::vector{progress_text(1, 1, 2)});
    EXPECT_EQ(run(3, milliseconds(300)),
              (std::vector{progress_text(1, 3, 2), progress_text(2, 3, 2), progress_text(3, 3, 2)}));
    // 100 ms apart: the third item is the first 250 ms after the start, then every second or third.
    EXPECT_EQ(run(7, milliseconds(100)),
              (std::vector{progress_text(3, 7, 2), progress_text(6, 7, 2), progress_text(7, 7, 2)}));
}
