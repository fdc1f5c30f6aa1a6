#include "scan/hashing.hpp"

#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>

#include "platform/path_text.hpp"
#include "scan/progress.hpp"
#include "util/regular_file.hpp"
#include "util/sha256.hpp"
#include "util/system_error.hpp"

namespace pelvor::scan {

std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path) {
    constexpr std::size_t kBufferSize = 1 << 20;
    // Never waits on a FIFO or a device in the place of a photo.
    auto opened = util::open_regular_file(path);
    if (!opened) return std::unexpected(util::system_error_text(opened.error()));
    const int fd = opened->fd.get();
    // One buffer per thread, made once: most photos of a library are hashed on every scan, and a
    // fresh zero-filled mebibyte for each of them cost more than reading and hashing them.
    static thread_local const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBufferSize]);
    util::Sha256 hash;
    while (true) {
        const ssize_t n = ::read(fd, buffer.get(), kBufferSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(util::system_error_text(errno));
        }
        if (n == 0) break;
        hash.update(std::span(buffer.get(), static_cast<std::size_t>(n)));
    }
    const auto digest = hash.finish();
    return util::to_hex(digest);
}

HashResult hash_phase(const std::vector<std::filesystem::path>& work, const Cancel& cancel, Emitter& events) {
    // Files whose metadata cannot be read count as size 0.
    std::vector<std::uint64_t> sizes(work.size(), 0);
    for (std::size_t i = 0; i < work.size(); ++i) {
        struct stat st {};
        if (::stat(work[i].c_str(), &st) == 0) sizes[i] = static_cast<std::uint64_t>(st.st_size);
    }
    return hash_phase(work, sizes, cancel, events);
}

HashResult hash_phase(const std::vector<std::filesystem::path>& work, const std::vector<std::uint64_t>& sizes,
                      const Cancel& cancel, Emitter& events) {
    std::vector<std::size_t> candidates;
    {
        std::unordered_map<std::uint64_t, std::vector<std::size_t>> buckets;
        for (std::size_t i = 0; i < work.size(); ++i) buckets[sizes[i]].push_back(i);
        for (const auto& [size, members] : buckets)
            if (members.size() >= 2) candidates.insert(candidates.end(), members.begin(), members.end());
    }

    ProgressThrottle progress(events, kScanProgressEvent, candidates.size(), 1);
    emit_progress(events, kScanProgressEvent, {0, candidates.size(), 1});

    std::vector<std::optional<std::string>> digests(candidates.size());
    std::atomic<bool> skipped{false};
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, candidates.size(), 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t k = range.begin(); k != range.end(); ++k) {
                if (cancel.load(std::memory_order_relaxed)) {
                    skipped.store(true, std::memory_order_relaxed);
                    continue;
                }
                if (auto digest = sha256_file(work[candidates[k]])) digests[k] = std::move(*digest);
                progress.finish_one();
            }
        },
        tbb::simple_partitioner());

    HashResult result;
    result.skipped = skipped.load();
    for (std::size_t k = 0; k < candidates.size(); ++k)
        if (digests[k])
            result.digests.insert_or_assign(platform::path_text(work[candidates[k]]), std::move(*digests[k]));
    return result;
}

}  // namespace pelvor::scan
