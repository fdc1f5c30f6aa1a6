// A file's size and modification time as one reading of its metadata (links followed).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace pelvor::scan {

struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t seconds = 0;  // whole seconds since the Unix epoch, rounded down
    std::int64_t nanos = 0;    // the rest, to notice a change within one second
    bool operator==(const FileStamp&) const = default;

    // Whole seconds, or none for a time before 1970.
    std::optional<std::int64_t> mtime() const {
        if (seconds < 0) return std::nullopt;
        return seconds;
    }
};

inline std::optional<FileStamp> read_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

inline bool exists_now(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace pelvor::scan
