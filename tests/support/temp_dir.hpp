// Temporary folders for tests. Every folder is made by mkdtemp under the system's temporary folder,
// so the tests of two checkouts (or two runs of one) never meet, and is removed with its object,
// also after a test took the permissions away from something inside it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelvor::test {

namespace temp_detail {

// Gives the owner back every right on each folder under `dir` so that it can be removed.
inline void allow_removal(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) allow_removal(it->path());
    }
}

}  // namespace temp_detail

class TempDir {
public:
    // `tag` only makes the folder's name easier to recognise while a test runs; `base` is where
    // it goes (the system's temporary folder unless a test needs another file system).
    explicit TempDir(std::string_view tag = "test", const std::filesystem::path& base = {}) {
        const auto parent = base.empty() ? std::filesystem::temp_directory_path() : base;
        std::string templ = (parent / ("pelvor-" + std::string(tag) + "-XXXXXX")).string();
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
        path_ = templ;
    }
    ~TempDir() {
        temp_detail::allow_removal(path_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

// A fresh folder on /dev/shm when that is another writable file system than the temporary
// folder (so that a rename between the two fails with EXDEV); removed with the object.
class ShmDir {
public:
    ShmDir() {
        struct stat shm {};
        struct stat tmp {};
        if (::stat("/dev/shm", &shm) != 0 ||
            ::stat(std::filesystem::temp_directory_path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
            ::access("/dev/shm", W_OK) != 0)
            return;
        dir_.emplace("shm", "/dev/shm");
        path_ = dir_->path();
    }
    const std::optional<std::filesystem::path>& path() const { return path_; }

private:
    std::optional<TempDir> dir_;
    std::optional<std::filesystem::path> path_;
};

// A fresh empty folder `name` inside this process's own temporary folder, which goes when the
// process ends: for fixtures that hand out plain paths.
inline std::filesystem::path temp_folder(std::string_view name) {
    static const TempDir process_dir("process");
    const auto dir = process_dir / std::string(name);
    temp_detail::allow_removal(dir);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The names in a folder, sorted.
inline std::vector<std::string> entry_names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pelvor::test
