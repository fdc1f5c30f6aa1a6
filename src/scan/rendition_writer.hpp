// The renditions a scan makes, written on threads of their own. Each write waits for the disk
// (the file is flushed before it takes its name), and the measuring threads go on with the next
// photos meanwhile. The previews folder is flushed once, when the writing is done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "scan/file_stamp.hpp"

namespace pelvor::scan {

class RenditionWriter {
public:
    // `written` (when given) counts the writes that left a rendition in place.
    RenditionWriter(std::optional<std::filesystem::path> folder, std::atomic<std::uint64_t>* written);
    RenditionWriter(const RenditionWriter&) = delete;
    RenditionWriter& operator=(const RenditionWriter&) = delete;
    ~RenditionWriter();

    // Called, on a writing thread, with the path and metadata of a file that a write put in place.
    using Written = std::function<void(const std::filesystem::path&, const FileStamp&)>;

    // Writes `jpeg` as `target` unless a file of that name is there by then; `written` learns of
    // the file when these bytes became it. Waits while many writes are still waiting for the
    // disk, so that their bytes do not pile up.
    void write(std::filesystem::path target, std::vector<std::uint8_t> jpeg, Written written = {});

    // Returns once every write asked for is done and the folder is flushed.
    void finish();

private:
    struct Job {
        std::filesystem::path target;
        std::vector<std::uint8_t> jpeg;
        Written written;
    };
    void run();
    void store(const Job& job);

    std::optional<std::filesystem::path> folder_;
    std::atomic<std::uint64_t>* written_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a job came, or the end
    std::condition_variable room_;  // a job was taken
    std::deque<Job> jobs_;
    bool closing_ = false;
    bool wrote_ = false;
    std::vector<std::thread> threads_;  // started with the first write
};

}  // namespace pelvor::scan
