// Files that a cloud-sync service keeps only online: a scan leaves them out; these commands count
// them and make the service fetch them by reading them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "session/env.hpp"
#include "util/command.hpp"

namespace pelvor::scan {

// The metadata can be read and the sync service marks the file as not here.
bool is_pending_download(const std::filesystem::path& path);

// Reads the whole file in fixed-size pieces and drops them, so the sync service downloads it.
// Stops between pieces once `stop` is set. Answers the number of bytes read.
std::uint64_t read_to_force_download(const std::filesystem::path& path, const std::atomic<bool>& stop);

struct DownloadOptions {
    std::chrono::milliseconds pass_wait{1000};
    std::size_t max_readers = 40;
    // Starts `body` on a new detached thread, or answers the system's error text.
    std::function<std::expected<void, std::string>(std::function<void()> body)> start_thread;
    // One reader's work on one file.
    std::function<void(const std::filesystem::path&, const std::atomic<bool>& stop)> read;
};

DownloadOptions default_download_options();
CommandResult download_offline(Env& env, const DownloadOptions& options);

}  // namespace pelvor::scan
