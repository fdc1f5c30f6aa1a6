/*
 * Forces the cloud-only files a scan skipped to download by reading them, and reports progress
 * until none is pending. download_offline() hands the skipped list to a ReaderPool in batches,
 * then polls every file each pass: it answers once none is pending, fails after too many passes
 * without progress, and adds the pending files again at a fixed interval. Each detached reader
 * reads one file through, then takes the next queued one. A stop flag set when download_offline
 * returns ends them once their current read returns.
 */
#include "scan/cloud.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/file_attributes.hpp"
#include "scan/commands.hpp"
#include "scan/progress.hpp"
#include "scan/scan_job.hpp"
#include "util/regular_file.hpp"
#include "util/system_error.hpp"

namespace pelvor::scan {
namespace fs = std::filesystem;

namespace {

// Paths reach the pool this many at a time, so a cancel is seen between batches.
constexpr std::size_t kBatchSize = 40;
// The 121st pass in a row without a new best count answers "stalled:" with the count done.
constexpr std::uint32_t kStallLimit = 121;
// Every 20th pass the pending files are added again; claimed_ turns away those still queued or
// being read.
constexpr std::uint32_t kRestartEvery = 20;
constexpr std::size_t kReadChunk = 1 << 20;

// The readers of one download run. Threads are detached and keep the pool alive through their
// shared pointer, so a run can answer while a read is still blocked in the sync service. At most
// `max` threads run at once, and a file queued or being read is never handed to a second reader.
class ReaderPool : public std::enable_shared_from_this<ReaderPool> {
public:
    explicit ReaderPool(const DownloadOptions& options) : options_(options) {}

    // Under the mutex, claims each new path, then starts threads while fewer than max_readers run,
    // each beginning with one queued path.
    std::expected<void, std::string> add(const std::vector<fs::path>& paths) {
        std::lock_guard lock(mutex_);
        for (const auto& p : paths)
            if (claimed_.insert(p.native()).second) queue_.push_back(p);
        while (running_ < options_.max_readers && !queue_.empty()) {
            fs::path first = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
            // The lambda holds a shared pointer, so the pool outlives download_offline's own
            // pointer for as long as any reader runs.
            auto started = options_.start_thread(
                [self = shared_from_this(), first]() mutable { self->run(std::move(first)); });
            // On failure the popped path is unclaimed and every reader is told to stop; paths left
            // in the queue stay claimed.
            if (!started) {
                --running_;
                claimed_.erase(first.native());
                stop();
                return started;
            }
        }
        return {};
    }

    void stop() { stop_.store(true, std::memory_order_relaxed); }

private:
    // The claim is released only after the read, so a restart add can queue the path again once
    // its read is over.
    void run(fs::path path) {
        while (true) {
            options_.read(path, stop_);
            std::lock_guard lock(mutex_);
            claimed_.erase(path.native());
            // Ending frees a slot in running_, so a later add() can start another thread.
            if (stop_.load(std::memory_order_relaxed) || queue_.empty()) {
                --running_;
                return;
            }
            path = std::move(queue_.front());
            queue_.pop_front();
        }
    }

    const DownloadOptions options_;
    std::mutex mutex_;
    std::deque<fs::path> queue_;
    std::unordered_set<std::string> claimed_;  // queued or being read
    std::size_t running_ = 0;
    std::atomic<bool> stop_{false};
};

// The restart adds pass nullptr here, so only the first adding of the files checks for a cancel.
std::expected<void, std::string> add_in_batches(ReaderPool& pool, const std::vector<fs::path>& paths,
                                                const Cancel* cancel) {
    for (std::size_t at = 0; at < paths.size(); at += kBatchSize) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return std::unexpected(std::string(kCancelled));
        // With 100 paths the batches are 0 to 40, 40 to 80 and 80 to 100.
        const auto end = std::min(paths.size(), at + kBatchSize);
        if (auto added = pool.add({paths.begin() + static_cast<std::ptrdiff_t>(at),
                                   paths.begin() + static_cast<std::ptrdiff_t>(end)});
            !added)
            return added;
    }
    return {};
}

}  // namespace

// A file that cannot be stat'ed counts as not pending, so it counts as done.
bool is_pending_download(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && platform::is_cloud_only(path);
}

// Answers the bytes read, 0 when the file cannot be opened; stop is checked before each chunk, and
// an error or end of file ends the loop.
std::uint64_t read_to_force_download(const fs::path& path, const std::atomic<bool>& stop) {
    auto opened = util::open_regular_file(path);
    if (!opened) return 0;
    const int fd = opened->fd.get();
    std::vector<char> chunk(kReadChunk);
    std::uint64_t total = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::uint64_t>(n);
    }
    return total;
}

DownloadOptions default_download_options() {
    DownloadOptions options;
    // std::thread reports a failed start by throwing system_error, turned here into its text.
    options.start_thread = [](std::function<void()> body) -> std::expected<void, std::string> {
        try {
            std::thread(std::move(body)).detach();
            return {};
        } catch (const std::system_error& e) {
            return std::unexpected(util::system_error_text(e.code()));
        }
    };
    options.read = [](const fs::path& path, const std::atomic<bool>& stop) {
        read_to_force_download(path, stop);
    };
    return options;
}

CommandResult download_offline(Env& env, const DownloadOptions& options) {
    std::vector<fs::path> files;
    {
        std::lock_guard lock(env.scan.mutex);
        // Copied under the lock so the passes never hold the scan mutex.
        files = env.scan.skipped_files;
    }
    const std::uint64_t total = files.size();
    // With nothing skipped it answers 0 before clearing a cancel or starting any reader.
    if (total == 0) return json(0);
    env.cancel.store(false, std::memory_order_relaxed);

    const auto pool = std::make_shared<ReaderPool>(options);
    // Every way out stops the readers that are still going.
    struct Stopper {
        ReaderPool& pool;
        ~Stopper() { pool.stop(); }
    } stopper{*pool};
    if (auto started = add_in_batches(*pool, files, &env.cancel); !started)
        return std::unexpected(started.error());

    std::uint64_t best = 0;
    std::uint32_t stalled = 0;
    for (std::uint32_t pass = 1;; ++pass) {
        if (env.cancel.load(std::memory_order_relaxed)) return std::unexpected(std::string(kCancelled));
        std::vector<fs::path> pending;
        for (const auto& f : files)
            if (is_pending_download(f)) pending.push_back(f);
        // With 50 files and 8 still pending, done is 42.
        const std::uint64_t done = total - pending.size();
        emit_progress(env.events, kDownloadProgressEvent, {done, total, 3});
        if (pending.empty()) return json(done);
        if (done > best) {
            best = done;
            stalled = 0;
        } else if (++stalled == kStallLimit) {
            return std::unexpected("stalled:" + std::to_string(done));
        }
        if (pass % kRestartEvery == 0)
            if (auto started = add_in_batches(*pool, pending, nullptr); !started)
                return std::unexpected(started.error());
        std::this_thread::sleep_for(options.pass_wait);
    }
}

CommandResult download_offline_command(Env& env) { return download_offline(env, default_download_options()); }

// A file that cannot be stat'ed adds no bytes but is still counted.
CommandResult offline_set_command(Env& env) {
    std::lock_guard lock(env.scan.mutex);
    std::uint64_t bytes = 0;
    for (const auto& f : env.scan.skipped_files) {
        struct stat st {};
        if (::stat(f.c_str(), &st) == 0) bytes += static_cast<std::uint64_t>(st.st_size);
    }
    return json{{"count", static_cast<std::uint64_t>(env.scan.skipped_files.size())}, {"bytes", bytes}};
}

CommandResult include_photos_in_scan_command(const std::string&, const std::vector<std::string>&, Env&) {
    return json(0);
}

}  // namespace pelvor::scan
