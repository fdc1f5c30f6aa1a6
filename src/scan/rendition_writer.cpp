#include "scan/rendition_writer.hpp"

#include <system_error>

#include "photo/rendition/rendition.hpp"
#include "util/folder_fd.hpp"

namespace pelvor::scan {
namespace {

// Writes spend their time waiting for the disk, not on the processor: a few threads keep up with
// every core measuring.
constexpr std::size_t kThreads = 2;
// About a second of measuring on many cores; thumbnails are a few tens of kilobytes.
constexpr std::size_t kWaitingAtMost = 64;

}  // namespace

RenditionWriter::RenditionWriter(std::optional<std::filesystem::path> folder,
                                 std::atomic<std::uint64_t>* written)
    : folder_(std::move(folder)), written_(written) {}

RenditionWriter::~RenditionWriter() { finish(); }

void RenditionWriter::write(std::filesystem::path target, std::vector<std::uint8_t> jpeg) {
    std::unique_lock lock(mutex_);
    if (threads_.empty() && !closing_) {
        try {
            for (std::size_t i = 0; i < kThreads; ++i) threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the threads started so far do the writing, or this one does.
        }
    }
    if (threads_.empty()) {
        lock.unlock();
        store(Job{std::move(target), std::move(jpeg)});
        return;
    }
    room_.wait(lock, [&] { return jobs_.size() < kWaitingAtMost; });
    jobs_.push_back(Job{std::move(target), std::move(jpeg)});
    wake_.notify_one();
}

void RenditionWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // closing, and nothing left to write
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        room_.notify_one();
        lock.unlock();
        store(job);
        lock.lock();
    }
}

void RenditionWriter::store(const Job& job) {
    // The file is flushed before it takes its name, so a file under a rendition name is whole. The
    // names themselves are flushed once at the end: a name lost to a power cut before then only
    // means that the next scan makes that rendition again.
    const bool stored =
        static_cast<bool>(photo::store_rendition(job.target, job.jpeg, util::FolderFlush::None));
    std::lock_guard lock(mutex_);
    if (!stored) return;
    wrote_ = true;
    if (written_) written_->fetch_add(1, std::memory_order_relaxed);
}

void RenditionWriter::finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    if (wrote_ && folder_) (void)util::sync_folder(*folder_);
    wrote_ = false;
}

}  // namespace pelvor::scan
