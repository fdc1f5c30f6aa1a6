// Helpers for tests that make the file layer fail: step counting, failing the n-th step, and
// finding temporary files left behind.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/file_faults.hpp"
#include "util/temporaries.hpp"

namespace pelvor::test {

struct SeenStep {
    util::FileStep step;
    std::filesystem::path path;
};

// Every step the layer takes while installed, in order; `then` may still fail some.
class StepRecorder {
public:
    explicit StepRecorder(util::FileFaultHook then = nullptr)
        : guard_([this, then = std::move(then)](const util::FileAction& a) {
              {
                  std::lock_guard lock(mutex_);
                  steps_.push_back({a.step, a.path});
              }
              return then ? then(a) : 0;
          }) {}
    std::vector<SeenStep> steps() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    std::size_t count() const { return steps().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<SeenStep> steps_;
    util::ScopedFileFaults guard_;
};

// Fails the n-th step (counted from 1) with `code`; the failed step is kept in `failed`. Other
// steps go to `then`.
inline util::FileFaultHook fail_nth_step(std::size_t n, int code, std::shared_ptr<SeenStep> failed = nullptr,
                                         util::FileFaultHook then = nullptr) {
    auto counter = std::make_shared<std::atomic<std::size_t>>(0);
    return [=](const util::FileAction& a) {
        if (++*counter == n) {
            if (failed) *failed = {a.step, a.path};
            return code;
        }
        return then ? then(a) : 0;
    };
}

// A rename between two folders fails as it does across file systems, so the copy path runs.
inline int across_file_systems(const util::FileAction& a) {
    return a.step == util::FileStep::Rename && a.target && a.path.parent_path() != a.target->parent_path()
               ? EXDEV
               : 0;
}

// What a file system whose rename stamps the file with the current time does (a FAT card through
// FUSE), as the layer's effect of every rename (util::ScopedFileEffects).
inline void stamp_renamed(const util::FileAction& a) {
    const struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ::utimensat(AT_FDCWD, a.target->c_str(), now, AT_SYMLINK_NOFOLLOW);
}

// How another program saves a new version into a file itself, which keeps its inode: over the old
// bytes at the same length (a tag writer working in place, `dd conv=notrunc`), by emptying it and
// writing it anew (`cp new.jpg photo.jpg`, shorter here), or by adding to its end.
enum class InPlace { Overwrite, Truncate, Append };

inline const char* in_place_name(InPlace way) {
    return way == InPlace::Overwrite ? "overwritten" : way == InPlace::Truncate ? "truncated" : "appended to";
}

// Writes into `file` as `way` does; answers the bytes the file holds afterwards.
inline std::string write_in_place(const std::filesystem::path& file, InPlace way) {
    const std::string old = read_text(file);
    const std::string added = way == InPlace::Overwrite  ? std::string(old.size(), 'N')
                              : way == InPlace::Truncate ? std::string(old.size() / 2 + 1, 'T')
                                                         : std::string("appended");
    const int flags =
        O_WRONLY | (way == InPlace::Truncate ? O_TRUNC : 0) | (way == InPlace::Append ? O_APPEND : 0);
    const int fd = ::open(file.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return old;
    const bool whole = ::write(fd, added.data(), added.size()) == static_cast<ssize_t>(added.size());
    ::close(fd);
    if (!whole) return old;
    return way == InPlace::Append ? old + added : added;
}

// Saves a new version of `file` as tools that keep a file's date do: at its length and with its
// access and modification times put back, either in place (a tag writer working in place, as
// `exiftool -P` does) or written beside, given the old times (`touch -r`) and renamed over it (as
// sync tools and some editors save). Answers the bytes the file holds afterwards.
inline std::string save_keeping_size_and_time(const std::filesystem::path& file, bool by_rename) {
    struct stat was {};
    if (::stat(file.c_str(), &was) != 0) return {};
    std::string bytes = read_text(file);
    for (char& c : bytes) c = static_cast<char>(c ^ 0x5a);
    const auto written = by_rename ? file.parent_path() / ("~" + file.filename().string() + ".tmp") : file;
    const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return {};
    const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    const struct timespec times[2] = {was.st_atim, was.st_mtim};
    if (!whole || ::utimensat(AT_FDCWD, written.c_str(), times, 0) != 0) return {};
    if (by_rename && ::rename(written.c_str(), file.c_str()) != 0) return {};
    return bytes;
}

// A temporary name of ours whose process can never run (its id is above any the system gives).
inline std::string stale_temporary_name(unsigned n = 0) {
    char random[17];
    std::snprintf(random, sizeof random, "%016x", n);
    return std::string(util::kTemporaryPrefix) + "999999999-" + random;
}

// Every name of ours for a temporary file or folder, or for a photo set aside by a move, below
// `folder`.
inline std::vector<std::filesystem::path> temporaries_below(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        if (const auto name = it->path().filename().native();
            util::is_temporary_name(name) || util::aside_carried_name(name))
            found.push_back(it->path());
    return found;
}

}  // namespace pelvor::test
