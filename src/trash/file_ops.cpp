#include "trash/file_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace pelvor::trash {
namespace {

FaultHook& fault_hook() {
    static FaultHook hook;
    return hook;
}

std::error_code os_error(int code) { return {code, std::system_category()}; }

// Closes a descriptor on every path out of a scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// Renames without ever replacing a file at the target: 0, EEXIST when one stands there, or the
// error that made the rename fail.
int rename_keeping_target(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    const int e = errno;
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) return e;
    // File systems without that flag: a hard link fails atomically on an existing target.
    if (::link(from, to) == 0) {
        if (::unlink(from) == 0) return 0;
        const int u = errno;
        ::unlink(to);
        return u;
    }
    if (errno == EEXIST) return EEXIST;
    // Nor hard links (FAT, some network shares): a check right before the rename is the best left.
    struct stat st;
    if (::lstat(to, &st) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::rename(from, to) == 0 ? 0 : errno;
}

int rename_to(const char* from, const char* to, AtTarget at_target) {
    if (at_target == AtTarget::keep) return rename_keeping_target(from, to);
    return ::rename(from, to) == 0 ? 0 : errno;
}

int write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Copies the source's bytes, mode and times into a new temporary file beside the target and
// answers its path; nothing stays behind on failure.
int copy_beside(const std::filesystem::path& from, const std::filesystem::path& to, std::string& temp) {
    if (const int e = injected_fault(FileOp::copy, from)) return e;
    Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return errno;
    struct stat st;
    if (::fstat(in.fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;

    const auto folder = to.parent_path();
    temp = (folder.empty() ? std::filesystem::path(".pelvor-move-XXXXXX")
                           : folder / ".pelvor-move-XXXXXX")
               .string();
    Fd out{::mkostemp(temp.data(), O_CLOEXEC)};
    if (out.fd < 0) return errno;
    const auto fail = [&](int code) {
        ::close(out.release());
        ::unlink(temp.c_str());
        return code;
    };

    std::vector<char> buffer(std::size_t{1} << 20);
    while (true) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        if (const int e = write_all(out.fd, buffer.data(), static_cast<std::size_t>(n))) return fail(e);
    }
    // The modification time matters: it dates photos without a recorded date and keys the scan cache.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(out.fd, st.st_mode & 07777) != 0) return fail(errno);
    if (::futimens(out.fd, times) != 0) return fail(errno);
    if (::fsync(out.fd) != 0) return fail(errno);
    if (::close(out.release()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return e;
    }
    return 0;
}

int remove_at(int parent, const char* name) {
    Fd dir_fd{::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (dir_fd.fd < 0) {
        // A file or a link: remove the name itself, never what a link points at.
        if (errno == ENOTDIR || errno == ELOOP) return ::unlinkat(parent, name, 0) == 0 ? 0 : errno;
        return errno;
    }
    DIR* dir = ::fdopendir(dir_fd.fd);
    if (dir == nullptr) return errno;
    const int fd = dir_fd.release();
    int result = 0;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            result = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        bool is_dir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            is_dir = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        result = is_dir ? remove_at(fd, entry->d_name)
                        : (::unlinkat(fd, entry->d_name, 0) == 0 ? 0 : errno);
        if (result != 0) break;
    }
    ::closedir(dir);
    if (result != 0) return result;
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

void set_fault_hook(FaultHook hook) { fault_hook() = std::move(hook); }

int injected_fault(FileOp op, const std::filesystem::path& path) {
    const auto& hook = fault_hook();
    return hook ? hook(op, path) : 0;
}

std::expected<void, std::error_code> move_file(const std::filesystem::path& from,
                                               const std::filesystem::path& to, AtTarget at_target) {
    int e = injected_fault(FileOp::rename, from);
    if (e == 0) e = rename_to(from.c_str(), to.c_str(), at_target);
    if (e == 0) return {};
    if (e == EEXIST && at_target == AtTarget::keep) return std::unexpected(os_error(EEXIST));

    // Any other failed rename (another file system, for one) falls back to copy and delete.
    std::string temp;
    if (const int c = copy_beside(from, to, temp)) return std::unexpected(os_error(c));
    if (const int p = rename_to(temp.c_str(), to.c_str(), at_target)) {
        ::unlink(temp.c_str());
        return std::unexpected(os_error(p));
    }
    e = injected_fault(FileOp::delete_source, from);
    if (e == 0 && ::unlink(from.c_str()) != 0) e = errno;
    if (e != 0) return std::unexpected(os_error(e));
    return {};
}

std::expected<void, std::error_code> remove_tree(const std::filesystem::path& folder) {
    int e = injected_fault(FileOp::remove_folder, folder);
    if (e == 0) e = remove_at(AT_FDCWD, folder.c_str());
    if (e != 0) return std::unexpected(os_error(e));
    return {};
}

}  // namespace pelvor::trash
