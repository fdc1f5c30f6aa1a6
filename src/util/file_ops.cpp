/*
 * Reads regular files whole under a size bound, removes files, folders and whole trees, renames
 * without replacing a target, and compares two files byte for byte. Each public operation first
 * asks `file_fault` or `file_fault_at` for its step and returns that error when it is nonzero,
 * before touching the disk. `read_file` and `read_file_at` open the file and hand it to
 * `read_whole`, which sizes its buffer from the open file's size. Successful renames report to
 * `file_renamed_at`. `rename_keeping_target_at` falls back from renameat2 to link and unlink, then
 * to a look before a plain rename.
 */
#include "util/file_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "util/file_faults.hpp"
#include "util/file_identity.hpp"
#include "util/huge_pages.hpp"
#include "util/regular_file.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::util {
namespace {

// Copies the view into a string so the C calls get a NUL-terminated name; a string_view need not
// end with one.
std::string name_text(std::string_view name) { return std::string(name); }

// Reads until the buffer is full or the file ends: the count read, or the error.
ssize_t read_full(int fd, char* data, std::size_t size) {
    // Retries on EINTR and stops early only at end of file, so a count below `size` means the file
    // ended; on an error it returns -1 with errno left set.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = read_some(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Reads an open regular file whole, up to `max_bytes`: the size it has now is checked before
// anything is read, and the reading stops past the bound should the file grow meanwhile.
FileResult<std::string> read_whole(RegularFile opened, std::uint64_t max_bytes) {
    // A file already past the bound fails with EFBIG before a single byte is read.
    if (opened.size > max_bytes) return file_error(EFBIG);
    // One byte past the bound tells a file that grew past it meanwhile.
    const std::uint64_t stop = max_bytes < kAnySize ? max_bytes + 1 : kAnySize;
    const int fd = opened.fd.get();
    std::string text;
    const bool sized = opened.size > 0;
    // Reserving size + 1 leaves room for the read that returns 0 at end of file without doubling.
    // A 1000-byte file gets 1001 and is read in one pass plus that last read. A file whose size
    // reads as 0 starts at 64 KiB.
    reserve_large(text, sized ? static_cast<std::size_t>(opened.size) + 1 : std::size_t{1} << 16);
    std::size_t used = 0;
    ssize_t n = 0;
    do {
        // The buffer doubles whenever it is full, so a file larger than its reported size still
        // fits.
        if (used == text.capacity()) reserve_large(text, text.capacity() * 2);
        // Reads straight into the reservation: a 100 MB buffer is not zero-filled first.
        text.resize_and_overwrite(text.capacity(), [&](char* data, std::size_t capacity) {
            // The read is limited both by the free capacity and by what is left before `stop`, so
            // `used` never passes `stop`.
            const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(capacity - used, stop - used));
            do n = read_some(fd, data + used, room);
            while (n < 0 && errno == EINTR);
            if (n > 0) used += static_cast<std::size_t>(n);
            // The string's length becomes `used`, so it never holds bytes that were not read.
            return used;
        });
    } while (n > 0 && used < stop);
    if (n < 0) return last_file_error();
    if (used > max_bytes) return file_error(EFBIG);
    return text;
}

}  // namespace

FileResult<std::string> read_file(const std::filesystem::path& file, std::uint64_t max_bytes) {
    if (const int e = file_fault(FileStep::Open, file)) return file_error(e);
    auto opened = open_regular_file(file);
    if (!opened) return file_error(opened.error());
    return read_whole(std::move(*opened), max_bytes);
}

FileResult<std::string> read_file_at(int folder, std::string_view name, std::uint64_t max_bytes) {
    if (const int e = file_fault_at(FileStep::Open, folder, name)) return file_error(e);
    const std::string text = name_text(name);
    // An embedded NUL would cut the name short at `c_str()` and open a different name.
    if (text.find('\0') != std::string::npos) return file_error(EINVAL);
    // As open_regular_file: the open never waits, and the kind is checked on the descriptor.
    UniqueFd fd(::openat(folder, text.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return last_file_error();
    struct stat st {};
    if (look_open(fd.get(), &st) != 0) return last_file_error();
    if (S_ISDIR(st.st_mode)) return file_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return file_error(EINVAL);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // Once the file is known to be regular, O_NONBLOCK is cleared so reads behave as usual.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_file_error();
    return read_whole(RegularFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)}, max_bytes);
}

FileResult<void> remove_file(const std::filesystem::path& file) {
    if (const int e = file_fault(FileStep::Remove, file)) return file_error(e);
    if (::unlink(file.c_str()) != 0) return last_file_error();
    return {};
}

FileResult<void> remove_file_at(int folder, std::string_view name) {
    if (const int e = file_fault_at(FileStep::Remove, folder, name)) return file_error(e);
    if (::unlinkat(folder, name_text(name).c_str(), 0) != 0) return last_file_error();
    return {};
}

FileResult<void> remove_folder(const std::filesystem::path& folder) {
    if (const int e = file_fault(FileStep::Remove, folder)) return file_error(e);
    if (::rmdir(folder.c_str()) != 0) return last_file_error();
    return {};
}

FileResult<void> remove_tree_at(int parent, std::string_view name_view) {
    const std::string name = name_text(name_view);
    // With O_NOFOLLOW and O_DIRECTORY, a link fails with ELOOP and a plain file fails with
    // ENOTDIR.
    const int opened = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
        // A file or a link: remove the name itself, never what a link points at.
        if (errno == ENOTDIR || errno == ELOOP) return remove_file_at(parent, name);
        return last_file_error();
    }
    UniqueFd folder(opened);
    // fdopendir takes the descriptor and closedir closes it, so the listing gets a duplicate.
    // `folder` stays open for fstatat and for removing entries after `dir.reset()`.
    const int listing = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return last_file_error();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), ::closedir);
    if (!dir) {
        ::close(listing);
        return last_file_error();
    }
    // The names are read first: removing while listing may skip entries.
    std::vector<std::pair<std::string, bool>> entries;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return last_file_error();
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        bool is_dir = entry->d_type == DT_DIR;
        // When the file system leaves d_type unknown, the name itself is looked at, without
        // following a link.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            is_dir =
                ::fstatat(folder.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entries.emplace_back(entry->d_name, is_dir);
    }
    dir.reset();
    for (const auto& [entry, is_dir] : entries) {
        auto removed = is_dir ? remove_tree_at(folder.get(), entry) : remove_file_at(folder.get(), entry);
        // An entry already gone (ENOENT) counts as removed; any other error stops the walk and the
        // folder stays.
        if (!removed && removed.error().value() != ENOENT) return removed;
    }
    // The fault check comes only when the now-empty folder itself is about to be removed.
    if (const int e = file_fault_at(FileStep::Remove, parent, name)) return file_error(e);
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return last_file_error();
    return {};
}

FileResult<void> remove_tree(const std::filesystem::path& folder) {
    // For "a/b" the parent is "a" and the name "b"; for "b" the parent is ".".
    const auto parent = folder.has_parent_path() ? folder.parent_path() : std::filesystem::path(".");
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_file_error();
    UniqueFd owned(fd);
    return remove_tree_at(fd, folder.filename().native());
}

FileResult<void> rename_keeping_target_at(int from_folder, std::string_view from_view, int to_folder,
                                          std::string_view to_view) {
    if (const int e = file_fault_rename_at(from_folder, from_view, to_folder, to_view)) return file_error(e);
    const std::string from = name_text(from_view);
    const std::string to = name_text(to_view);
    // RENAME_NOREPLACE makes the rename fail with EEXIST when the target exists, in one step.
    if (::renameat2(from_folder, from.c_str(), to_folder, to.c_str(), RENAME_NOREPLACE) == 0) {
        file_renamed_at(from_folder, from, to_folder, to);
        return {};
    }
    // Only these three errors mean the flag is not supported; any other error, EEXIST included, is
    // the answer.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return last_file_error();
    // No such flag here: a hard link fails atomically on an existing target.
    if (::linkat(from_folder, from.c_str(), to_folder, to.c_str(), 0) == 0) {
        // After the link the file has both names. If the source cannot be unlinked, the target
        // name is removed again, leaving the file only at the source, and the unlink's error is
        // returned.
        if (::unlinkat(from_folder, from.c_str(), 0) == 0) {
            file_renamed_at(from_folder, from, to_folder, to);
            return {};
        }
        const int e = errno;
        ::unlinkat(to_folder, to.c_str(), 0);
        return file_error(e);
    }
    // An EEXIST from linkat is not in this list, so it is returned as the answer.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return last_file_error();
    // Nor hard links (FAT, some network shares): a check right before the rename is the best left.
    struct stat st {};
    // The name itself is looked at, so a link, even a dangling one, at the target also counts as
    // an existing target.
    if (look_at(to_folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return file_error(EEXIST);
    if (errno != ENOENT) return last_file_error();
    if (::renameat(from_folder, from.c_str(), to_folder, to.c_str()) != 0) return last_file_error();
    file_renamed_at(from_folder, from, to_folder, to);
    return {};
}

FileResult<void> rename_keeping_target(const std::filesystem::path& from, const std::filesystem::path& to) {
    return rename_keeping_target_at(AT_FDCWD, from.native(), AT_FDCWD, to.native());
}

FileResult<void> rename_replacing_at(int from_folder, std::string_view from, int to_folder,
                                     std::string_view to) {
    if (const int e = file_fault_rename_at(from_folder, from, to_folder, to)) return file_error(e);
    // Unlike the functions above, this replaces an existing target.
    if (::renameat(from_folder, name_text(from).c_str(), to_folder, name_text(to).c_str()) != 0)
        return last_file_error();
    file_renamed_at(from_folder, from, to_folder, to);
    return {};
}

FileResult<bool> name_exists(const std::filesystem::path& path) {
    struct stat st {};
    // The name itself is looked at, so a dangling link counts as existing.
    if (look_at(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOENT) return false;
    return last_file_error();
}

FileResult<bool> same_content(const std::filesystem::path& a, const std::filesystem::path& b) {
    return same_content(AT_FDCWD, a.native(), b);
}

FileResult<bool> same_content(int folder_a, std::string_view a_view, const std::filesystem::path& b) {
    // Neither open waits (a pipe would wait for a writer); only two regular files are read.
    if (const int e = file_fault_at(FileStep::Open, folder_a, a_view)) return file_error(e);
    const std::string a = name_text(a_view);
    // O_NONBLOCK keeps the open from waiting on a FIFO; it is cleared only once both files prove
    // regular.
    const int fa = ::openat(folder_a, a.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fa < 0) return last_file_error();
    UniqueFd file_a(fa);
    if (const int e = file_fault(FileStep::Open, b)) return file_error(e);
    const int fb = ::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fb < 0) return last_file_error();
    UniqueFd file_b(fb);
    struct stat sa {};
    struct stat sb {};
    if (look_open(fa, &sa) != 0 || look_open(fb, &sb) != 0) return last_file_error();
    // Anything but two regular files answers false rather than failing.
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) return false;
    for (const int fd : {fa, fb})
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return last_file_error();
    // When `same_file` judges the two stats to be one file, no bytes are read.
    if (same_file(sa, sb)) return true;
    // Files of different sizes cannot match, so none of their bytes are read.
    if (sa.st_size != sb.st_size) return false;
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    auto buffer_a = std::make_unique<char[]>(kChunk);
    auto buffer_b = std::make_unique<char[]>(kChunk);
    while (true) {
        // `read_full` fills the chunk unless the file ends, so equal files give equal counts each
        // round. A file that changes length while it is read gives unequal counts and false.
        const ssize_t na = read_full(fa, buffer_a.get(), kChunk);
        const ssize_t nb = read_full(fb, buffer_b.get(), kChunk);
        if (na < 0 || nb < 0) return last_file_error();
        if (na != nb || std::memcmp(buffer_a.get(), buffer_b.get(), static_cast<std::size_t>(na)) != 0)
            return false;
        // Both reads returned 0 together, so both files ended after only equal bytes.
        if (na == 0) return true;
    }
}

}  // namespace pelvor::util
