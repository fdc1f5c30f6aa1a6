// A file's size and modification time as one reading of its metadata (links followed).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "photo/file_age.hpp"

namespace pelvor::scan {

struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t seconds = 0;  // whole seconds since the Unix epoch, rounded down
    std::int64_t nanos = 0;    // the rest, to notice a change within one second
    bool operator==(const FileStamp&) const = default;

    // Whole seconds, or none for a time before 1970.
    std::optional<std::int64_t> mtime() const { return photo::file_age(seconds); }
};

inline FileStamp stamp_of(const struct stat& st) {
    return FileStamp{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// The folder part of a path: the text before its last slash, empty when it has none.
inline std::string_view parent_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Reads the metadata of files directly inside one folder through a handle of that folder: one
// name lookup per file instead of one per path component. Other paths are read by path.
class FolderStat {
public:
    FolderStat() = default;
    explicit FolderStat(const std::filesystem::path& folder);
    ~FolderStat();
    FolderStat(const FolderStat&) = delete;
    FolderStat& operator=(const FolderStat&) = delete;

    const std::string& folder() const { return folder_; }
    // With `changed`, the file's change time too, from the same reading.
    std::optional<FileStamp> read(const std::string& path, struct timespec* changed = nullptr) const;
    // Opens the file as ::open would (-1 and errno on failure).
    int open_file(const std::string& path, int flags) const;
    // Files directly inside the folder are looked up in its listing once list() has read it.
    bool exists(const std::string& path) const;
    // Reads the folder's names: one pass over the folder instead of one lookup per file.
    void list();

private:
    // The name of `path` within the folder, when it lies directly inside it.
    std::optional<std::string_view> name_in(const std::string& path) const;

    // Looked up by the views that name_in answers, without a copy of each name.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Names = std::unordered_set<std::string, NameHash, std::equal_to<>>;

    std::string folder_;
    int fd_ = -1;
    std::optional<Names> names_;
};

}  // namespace pelvor::scan
