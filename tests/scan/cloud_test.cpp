#include "scan/cloud.hpp"

#include <gtest/gtest.h>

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

// Options with short passes (time enough for the reader threads to run) and an observable reader.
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
    const auto answer = scan::download_offline(f.s.env, quick(f.cloud.fetching_reader()));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json(5));
    const auto events = f.s.events.payloads("download-progress");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), test::progress_text(5, 5, 3));
}

TEST(Cloud, StallAfter121PassesWithoutProgressAndRestartsEvery20) {
    Fixture f(3);
    std::atomic<int> reads{0};
    const auto answer = scan::download_offline(f.s.env, quick([&](auto&, auto&) { ++reads; }));
    EXPECT_EQ(answer.error(), "stalled:0");
    const auto events = f.s.events.payloads("download-progress");
    EXPECT_EQ(events.size(), 121u);
    EXPECT_EQ(events.back(), test::progress_text(0, 3, 3));
    // Once at the start and again in passes 20, 40, ... 120 (readers finish at once here).
    // The last pass's readers may start late on a loaded machine: wait for them, up to 10 s.
    for (int i = 0; i < 2000 && reads < 21; ++i) std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(reads, 21);
}

TEST(Cloud, CancelIsNoticedAtThePassAndStopsTheReaders) {
    Fixture f(2);
    std::atomic<int> reading{0};
    std::atomic<bool> stop_seen{false};
    auto options = quick([&](auto&, const std::atomic<bool>& stop) {
        ++reading;
        while (!stop) std::this_thread::sleep_for(milliseconds(1));
        stop_seen = true;
        --reading;
    });
    options.pass_wait = milliseconds(20);
    std::thread canceller([&] {
        while (f.s.events.payloads("download-progress").size() < 3)
            std::this_thread::sleep_for(milliseconds(1));
        f.s.cancel = true;
    });
    EXPECT_EQ(scan::download_offline(f.s.env, options).error(), "cancelled");
    canceller.join();
    EXPECT_LE(f.s.events.payloads("download-progress").size(), 4u);
    for (int i = 0; i < 1000 && reading > 0; ++i) std::this_thread::sleep_for(milliseconds(2));
    EXPECT_EQ(reading, 0);
    EXPECT_TRUE(stop_seen);
}

TEST(Cloud, AtMost40ReadersAndNoSecondReaderForAFileBeingRead) {
    Fixture f(100);
    std::mutex m;
    std::map<std::string, int> reads_per_file;
    std::atomic<int> active{0}, most{0};
    const auto answer = scan::download_offline(
        f.s.env, quick([&](const fs::path& p, const std::atomic<bool>& stop) {
            {
                std::lock_guard lock(m);
                ++reads_per_file[p.native()];
            }
            const int now = ++active;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            // Blocked like a file the service never delivers, until the run gives up.
            while (!stop) std::this_thread::sleep_for(milliseconds(1));
            --active;
        }));
    EXPECT_EQ(answer.error(), "stalled:0");
    const auto started = [&] {
        std::lock_guard lock(m);
        return reads_per_file.size();
    };
    for (int i = 0; i < 1000 && (active > 0 || started() < 40); ++i)
        std::this_thread::sleep_for(milliseconds(2));
    EXPECT_EQ(active, 0);  // stopped on the stall
    EXPECT_EQ(most, 40);
    std::lock_guard lock(m);
    EXPECT_EQ(reads_per_file.size(), 40u);  // the others waited for a free reader that never came
    for (const auto& [path, n] : reads_per_file) EXPECT_EQ(n, 1) << path;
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
