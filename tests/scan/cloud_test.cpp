#include "scan/cloud.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "scan/commands.hpp"
#include "scan_env.hpp"
#include "support/temp_dir.hpp"

using namespace pelvor;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

struct Fixture {
    test::TempDir dir;
    test::ScanEnv s;
    test::FakeCloud cloud;
    std::vector<fs::path> files;

    // `count` cloud-only files of 1000 bytes each, remembered as the last scan's skipped files.
    explicit Fixture(int count) {
        for (int i = 0; i < count; ++i) {
            files.push_back(dir.path() / ("p" + std::to_string(i) + ".jpg"));
            test::write_text(files.back(), std::string(1000, 'x'));
            cloud.put_online(files.back());
        }
        s.state.skipped_files = files;
    }
};

// The reader threads of a run, counted from their start to their end, and what their reads
// count: a test waits for what the readers do, never for a while. Shared with the threads, which
// may outlive a test that failed.
struct Readers {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int live = 0;     // started and not ended
        int reads = 0;    // reads begun
        int reading = 0;  // reads going on
        int most = 0;     // the most reads going on at once
        int stopped = 0;  // reads that ended on the stop
        std::map<std::string, int> per_file;

        void change(const std::function<void(State&)>& how) {
            std::lock_guard lock(mutex);
            how(*this);
            changed.notify_all();
        }
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    // Starts each reader on a thread of its own, as the program does, counting it.
    std::function<std::expected<void, std::string>(std::function<void()>)> starter() const {
        return [s = state](std::function<void()> body) -> std::expected<void, std::string> {
            s->change([](State& r) { ++r.live; });
            std::thread([s, body = std::move(body)] {
                body();
                s->change([](State& r) { --r.live; });
            }).detach();
            return {};
        };
    }
    // Each pass of the run goes on once the readers started so far have ended, as readers that do
    // not block have a second after they started, however slow the machine.
    void hold_passes(test::RecordingEmitter& events) const {
        events.on_event = [readers = *this](auto, auto&) {
            EXPECT_TRUE(readers.wait([](auto& r) { return r.live == 0; }));
        };
    }
    // Whether `done` comes to hold; a minute is only the bound of a hang.
    bool wait(const std::function<bool(const State&)>& done) const {
        std::unique_lock lock(state->mutex);
        return state->changed.wait_for(lock, std::chrono::minutes(1), [&] { return done(*state); });
    }
};

// Options with short passes and an observable reader.
scan::DownloadOptions quick(std::function<void(const fs::path&, const std::atomic<bool>&)> read) {
    auto o = scan::default_download_options();
    o.pass_wait = milliseconds(10);
    o.read = std::move(read);
    return o;
}

}  // namespace

TEST(Cloud, NothingSkipped) {
    test::ScanEnv s;
    s.cancel = true;
    EXPECT_EQ(*scan::offline_set_command(s.env), (json{{"count", 0}, {"bytes", 0}}));
    int reads = 0;
    EXPECT_EQ(*scan::download_offline(s.env, quick([&](auto&, auto&) { ++reads; })), json(0));
    EXPECT_TRUE(s.events.events().empty());
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(s.cancel);  // left as it was
    EXPECT_EQ(*scan::include_photos_in_scan_command("/x", {}, s.env), json(0));
}

TEST(Cloud, OfflineSetCountsEveryPathAndTheBytesOfThoseStillThere) {
    Fixture f(3);
    fs::remove(f.files[1]);
    EXPECT_EQ(*scan::offline_set_command(f.s.env), (json{{"count", 3}, {"bytes", 2000}}));
}

TEST(Cloud, DownloadEndsWhenEveryFileIsLocal) {
    Fixture f(5);
    fs::remove(f.files[4]);  // gone since the scan: done from the first pass
    f.s.cancel = true;       // a stop left over from before is forgotten
    Readers readers;
    auto options = quick(f.cloud.fetching_reader());
    options.start_thread = readers.starter();
    readers.hold_passes(f.s.events);
    const auto answer = scan::download_offline(f.s.env, options);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json(5));
    const auto events = f.s.events.payloads("download-progress");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), test::progress_text(5, 5, 3));
}

TEST(Cloud, StallAfter121PassesWithoutProgressAndRestartsEvery20) {
    Fixture f(3);
    Readers readers;
    auto options = quick([s = readers.state](auto&, auto&) { s->change([](auto& r) { ++r.reads; }); });
    options.start_thread = readers.starter();
    readers.hold_passes(f.s.events);  // a restart finds no file still being read
    const auto answer = scan::download_offline(f.s.env, options);
    EXPECT_EQ(answer.error(), "stalled:0");
    const auto events = f.s.events.payloads("download-progress");
    EXPECT_EQ(events.size(), 121u);
    EXPECT_EQ(events.back(), test::progress_text(0, 3, 3));
    // Once at the start and again in passes 20, 40, ... 120.
    EXPECT_TRUE(readers.wait([](auto& r) { return r.live == 0; }));
    EXPECT_EQ(readers.state->reads, 21);
}

TEST(Cloud, CancelIsNoticedAtThePassAndStopsTheReaders) {
    Fixture f(2);
    Readers readers;
    auto options = quick([s = readers.state](auto&, const std::atomic<bool>& stop) {
        s->change([](auto& r) { ++r.reading; });
        while (!stop) std::this_thread::sleep_for(milliseconds(1));
        s->change([](auto& r) {
            --r.reading;
            ++r.stopped;
        });
    });
    options.start_thread = readers.starter();
    // Cancelled at the third pass, with both readers reading.
    f.s.events.on_event = [&](auto, auto&) {
        if (f.s.events.payloads("download-progress").size() != 3) return;
        EXPECT_TRUE(readers.wait([](auto& r) { return r.reading == 2; }));
        f.s.cancel = true;
    };
    EXPECT_EQ(scan::download_offline(f.s.env, options).error(), "cancelled");
    EXPECT_EQ(f.s.events.payloads("download-progress").size(), 3u);
    EXPECT_TRUE(readers.wait([](auto& r) { return r.live == 0; }));
    EXPECT_EQ(readers.state->stopped, 2);
}

TEST(Cloud, AtMost40ReadersAndNoSecondReaderForAFileBeingRead) {
    Fixture f(100);
    Readers readers;
    auto options = quick([s = readers.state](const fs::path& p, const std::atomic<bool>& stop) {
        s->change([&](auto& r) {
            ++r.per_file[p.native()];
            r.most = std::max(r.most, ++r.reading);
        });
        // Blocked like a file the service never delivers, until the run gives up.
        while (!stop) std::this_thread::sleep_for(milliseconds(1));
        s->change([](auto& r) { --r.reading; });
    });
    options.start_thread = readers.starter();
    // The passes begin once every reader the run started is reading.
    f.s.events.on_event = [&](auto, auto&) {
        if (f.s.events.payloads("download-progress").size() != 1) return;
        EXPECT_TRUE(readers.wait([](auto& r) { return r.reading >= 40; }));
    };
    EXPECT_EQ(scan::download_offline(f.s.env, options).error(), "stalled:0");
    EXPECT_TRUE(readers.wait([](auto& r) { return r.live == 0; }));  // stopped on the stall
    const auto& r = *readers.state;
    EXPECT_EQ(r.most, 40);
    EXPECT_EQ(r.per_file.size(), 40u);  // the others waited for a free reader that never came
    for (const auto& [path, n] : r.per_file) EXPECT_EQ(n, 1) << path;
}

TEST(Cloud, ThreadStartFailureIsAnErrorAnswer) {
    Fixture f(50);
    auto options = quick(f.cloud.fetching_reader());
    int started = 0;
    const auto real_start = options.start_thread;
    options.start_thread = [&](std::function<void()> body) -> std::expected<void, std::string> {
        if (++started > 3)
            return std::unexpected(std::string("Resource temporarily unavailable (os error 11)"));
        return real_start(std::move(body));
    };
    EXPECT_EQ(scan::download_offline(f.s.env, options).error(),
              "Resource temporarily unavailable (os error 11)");
}

TEST(Cloud, ReadsTheWholeFileInPiecesUntilStopped) {
    test::TempDir dir;
    const auto file = dir.path() / "big.jpg";
    test::write_text(file, std::string((5 << 19) + 3, 'x'));
    std::atomic<bool> stop{false};
    EXPECT_EQ(scan::read_to_force_download(file, stop), (5u << 19) + 3);
    stop = true;
    EXPECT_EQ(scan::read_to_force_download(file, stop), 0u);
    EXPECT_EQ(scan::read_to_force_download(dir.path() / "missing.jpg", stop), 0u);
}
