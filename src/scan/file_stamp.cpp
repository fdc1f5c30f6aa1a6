/*
 * Opens one path-only handle on a folder, its trailing slashes trimmed, and reads or opens the
 * files directly inside it by name through that handle; any other path falls back to a plain
 * lookup by its full path. list() can cache the folder's names so that exists() answers from the
 * set rather than with one metadata read per file.
 */
#include "scan/file_stamp.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace pelvor::scan {

FolderStat::FolderStat(const std::filesystem::path& folder) : folder_(folder.native()) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

FolderStat::~FolderStat() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string_view> FolderStat::name_in(const std::string& path) const {
    // With folder "/p", the path "/p/x.jpg" gives "x.jpg"; "/p" and "/p/" give none, and "/pq/x"
    // fails the slash test.
    if (fd_ < 0 || path.size() <= folder_.size() + 1 || !path.starts_with(folder_) ||
        path[folder_.size()] != '/')
        return std::nullopt;
    const std::string_view name = std::string_view(path).substr(folder_.size() + 1);
    if (name.find('/') != std::string_view::npos) return std::nullopt;
    return name;
}

std::optional<FileStamp> FolderStat::read(const std::string& path, struct timespec* changed) const {
    struct stat st {};
    const auto name = name_in(path);
    // The view runs to the end of `path`, so data() is a null-terminated name for fstatat.
    const int rc = name ? ::fstatat(fd_, name->data(), &st, 0) : ::stat(path.c_str(), &st);
    if (rc != 0) return std::nullopt;
    if (changed) *changed = st.st_ctim;
    return stamp_of(st);
}

int FolderStat::open_file(const std::string& path, int flags) const {
    const auto name = name_in(path);
    return name ? ::openat(fd_, name->data(), flags) : ::open(path.c_str(), flags);
}

bool FolderStat::exists(const std::string& path) const {
    if (names_)
        if (const auto name = name_in(path)) return names_->contains(*name);
    return read(path).has_value();
}

void FolderStat::list() {
    if (fd_ < 0) return;
    // fdopendir needs a descriptor opened for reading, not the O_PATH handle; once it succeeds,
    // closedir closes that descriptor, so it is closed by hand only on failure.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    Names names;
    while (const dirent* e = ::readdir(dir))
        if (e->d_type == DT_REG || e->d_type == DT_UNKNOWN) names.emplace(e->d_name);
    ::closedir(dir);
    names_ = std::move(names);
}

}  // namespace pelvor::scan
