/*
 * Writes a file under a hidden temporary name in a folder held open by descriptor, and gives it
 * its final name only after its bytes are synced. open_folder and open_below give folder
 * descriptors; open_below walks a relative path one name at a time without following links and can
 * create missing folders. A StagedFile is created, written, finished, then installed, either
 * replacing an existing file or never replacing one. Until it is installed or kept, its destructor
 * removes the temporary file.
 */
#include "portable/staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace pelvor::portable {

std::expected<UniqueFd, int> open_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return UniqueFd(fd);
}

std::expected<UniqueFd, int> open_below(int base, std::string_view relative, bool create) {
    // The walk works on a duplicate, so returning `current` never hands back or closes the
    // caller's `base`. An empty `relative` returns just that duplicate.
    const int first = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    if (first < 0) return std::unexpected(errno);
    UniqueFd current(first);
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string_view::npos) slash = relative.size();
        const std::string name(relative.substr(start, slash - start));
        start = slash + 1;
        // A leading slash, "a//b", "." or ".." fails with EINVAL, so the walk cannot climb out of
        // `base`. A single trailing slash ends the loop without an empty name.
        if (name.empty() || name == "." || name == "..") return std::unexpected(EINVAL);
        int next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST is let through because the folder may have been made meanwhile; the second
            // open then takes it.
            if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(errno);
            next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) return std::unexpected(errno);
        current = UniqueFd(next);
    }
    return current;
}

namespace {

std::string temp_name(std::string_view final_name) {
    // One generator per thread, so names can be drawn without locking.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    // Kept short enough for any file system's name limit.
    return "." + std::string(final_name.substr(0, 200)) + "." + suffix + ".tmp";
}

}  // namespace

std::expected<StagedFile, int> StagedFile::create(int folder, std::string_view final_name) {
    if (final_name.empty() || final_name.find('/') != std::string_view::npos) return std::unexpected(EINVAL);
    for (int attempt = 0;; ++attempt) {
        auto temp = temp_name(final_name);
        const int fd =
            ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return StagedFile(folder, std::move(temp), std::string(final_name), UniqueFd(fd));
        // Only a name collision retries, for nine tries in all (attempts 0 to 8); any other error
        // returns at once.
        if (errno != EEXIST || attempt == 8) return std::unexpected(errno);
    }
}

StagedFile::~StagedFile() {
    // `temp_` is empty after install or keep, so the destructor never unlinks an installed or
    // handed-over file.
    if (!temp_.empty() && folder_ >= 0) {
        file_.reset();
        ::unlinkat(folder_, temp_.c_str(), 0);
    }
}

FsResult StagedFile::write(std::span<const std::uint8_t> bytes) {
    if (!file_) return std::unexpected(EBADF);
    while (!bytes.empty()) {
        const ssize_t n = ::write(file_.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        // A short write moves the span past the bytes written and loops until none are left.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

FsResult StagedFile::finish() {
    if (!file_) return std::unexpected(EBADF);
    if (::fsync(file_.get()) != 0) return std::unexpected(errno);
    // Releasing before closing reports the close error, and leaves `file_` empty, which install
    // takes to mean finished.
    if (::close(file_.release()) != 0) return std::unexpected(errno);
    return {};
}

FsResult StagedFile::install(int folder, bool replace) {
    if (file_) return std::unexpected(EBADF);  // not finished
    if (replace) {
        if (::renameat(folder, temp_.c_str(), folder, final_.c_str()) != 0) return std::unexpected(errno);
    } else if (auto r = install_kept(folder, temp_, final_); !r) {
        return r;
    }
    temp_.clear();
    return {};
}

std::string StagedFile::keep() {
    file_.reset();
    // The caller now owns the temporary file, to be placed by install_kept or dropped by
    // remove_kept.
    return std::exchange(temp_, std::string());
}

FsResult install_kept(int folder, const std::string& temp, const std::string& final_name) {
    if (::renameat2(folder, temp.c_str(), folder, final_name.c_str(), RENAME_NOREPLACE) == 0) return {};
    // Only the errors meaning the flag is unsupported fall back to linking. EEXIST and all others
    // are returned unchanged.
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno);
    // A file system without the no-replace rename: a hard link never replaces either.
    if (::linkat(folder, temp.c_str(), folder, final_name.c_str(), 0) != 0) return std::unexpected(errno);
    ::unlinkat(folder, temp.c_str(), 0);
    return {};
}

void remove_kept(int folder, const std::string& temp) { ::unlinkat(folder, temp.c_str(), 0); }

}  // namespace pelvor::portable
