#include "scan/hashing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>

#include "scan/file_stamp.hpp"
#include "scan/progress.hpp"
#include "util/regular_file.hpp"
#include "util/sha256.hpp"
#include "util/system_error.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::scan {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;

// A read that found the file other than its size said when it was opened, or a stop.
constexpr int kChanged = -1;
constexpr int kStopped = -2;

// Hashes an open file of `size` bytes: the digest, or the errno of the read that failed. Only
// the bytes it had when it was opened are read, so a file that keeps growing cannot hold the
// reader; one that grew or was cut meanwhile has no digest, as its bytes are not what its size
// says. `cancel` is looked at between reads.
std::expected<std::string, int> sha256_of(int fd, std::uint64_t size, const Cancel* cancel = nullptr) {
    // One buffer per thread, made once: most photos of a library are hashed on every scan, and a
    // fresh zero-filled mebibyte for each of them cost more than reading and hashing them.
    static thread_local const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBufferSize]);
    util::Sha256 hash;
    for (std::uint64_t done = 0; done < size;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return std::unexpected(kStopped);
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, size - done));
        const ssize_t n = ::read(fd, buffer.get(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) return std::unexpected(kChanged);
        hash.update(std::span(buffer.get(), static_cast<std::size_t>(n)));
        done += static_cast<std::uint64_t>(n);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(errno);
    if (static_cast<std::uint64_t>(st.st_size) != size) return std::unexpected(kChanged);
    return util::to_hex(hash.finish());
}

std::string error_text(int error) {
    if (error == kChanged) return "the file changed while it was read";
    if (error == kStopped) return "stopped";
    return util::system_error_text(error);
}

// A scan's candidate, opened by its name within its folder's handle. As in open_regular_file,
// the open never waits and anything but a regular file is refused on the open descriptor itself;
// the non-blocking flag stays, as it changes nothing for reads of a regular file.
std::optional<std::string> sha256_in(const FolderStat& folder, const std::string& path,
                                     const Cancel& cancel) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    util::UniqueFd fd(folder.open_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    auto digest = sha256_of(fd.get(), static_cast<std::uint64_t>(st.st_size), &cancel);
    if (!digest) return std::nullopt;
    return std::move(*digest);
}

}  // namespace

std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path) {
    // Never waits on a FIFO or a device in the place of a photo.
    auto opened = util::open_regular_file(path);
    if (!opened) return std::unexpected(util::system_error_text(opened.error()));
    auto digest = sha256_of(opened->fd.get(), opened->size);
    if (!digest) return std::unexpected(error_text(digest.error()));
    return std::move(*digest);
}

HashResult hash_phase(const std::vector<std::string>& work, const Cancel& cancel, Emitter& events) {
    // Files whose metadata cannot be read count as size 0.
    std::vector<std::uint64_t> sizes(work.size(), 0);
    for (std::size_t i = 0; i < work.size(); ++i) {
        struct stat st {};
        if (::stat(work[i].c_str(), &st) == 0) sizes[i] = static_cast<std::uint64_t>(st.st_size);
    }
    return hash_phase(work, sizes, cancel, events);
}

HashResult hash_phase(const std::vector<std::string>& work, const std::vector<std::uint64_t>& sizes,
                      const Cancel& cancel, Emitter& events) {
    // The files whose size another one shares, kept in work-list order: neighbours in the list
    // share a folder, so a run of them is opened through one folder handle. Sorting the places by
    // size finds the shared sizes without a bucket per size.
    std::vector<std::size_t> candidates;
    {
        std::vector<std::size_t> by_size(work.size());
        for (std::size_t i = 0; i < work.size(); ++i) by_size[i] = i;
        std::ranges::sort(by_size, [&](std::size_t a, std::size_t b) {
            return sizes[a] != sizes[b] ? sizes[a] < sizes[b] : a < b;
        });
        std::vector<char> shared(work.size(), 0);
        for (std::size_t k = 0; k < by_size.size();) {
            std::size_t end = k + 1;
            while (end < by_size.size() && sizes[by_size[end]] == sizes[by_size[k]]) ++end;
            if (end - k >= 2)
                for (std::size_t j = k; j < end; ++j) shared[by_size[j]] = 1;
            k = end;
        }
        for (std::size_t i = 0; i < work.size(); ++i)
            if (shared[i]) candidates.push_back(i);
    }

    ProgressThrottle progress(events, kScanProgressEvent, candidates.size(), 1);
    emit_progress(events, kScanProgressEvent, {0, candidates.size(), 1});

    HashResult result;
    result.digests.resize(work.size());
    std::atomic<bool> skipped{false};
    // Small runs: large files still spread over all workers.
    const std::size_t run = std::clamp<std::size_t>(candidates.size() / 4096, 1, 16);
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, candidates.size(), run),
        [&](const tbb::blocked_range<std::size_t>& range) {
            std::unique_ptr<FolderStat> folder;
            std::string_view folder_path;
            for (std::size_t k = range.begin(); k != range.end(); ++k) {
                if (cancel.load(std::memory_order_relaxed)) {
                    skipped.store(true, std::memory_order_relaxed);
                    continue;
                }
                const std::string& path = work[candidates[k]];
                const auto parent = parent_of(path);
                if (!folder || folder_path != parent) {
                    folder = std::make_unique<FolderStat>(std::filesystem::path(parent));
                    folder_path = parent;
                }
                result.digests[candidates[k]] = sha256_in(*folder, path, cancel);
                // A file whose reading a stop cut short is left out as those not started are.
                if (!result.digests[candidates[k]] && cancel.load(std::memory_order_relaxed)) {
                    skipped.store(true, std::memory_order_relaxed);
                    continue;
                }
                progress.finish_one();
            }
        },
        tbb::simple_partitioner());
    result.skipped = skipped.load();
    return result;
}

}  // namespace pelvor::scan
