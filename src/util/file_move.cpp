#include "util/file_move.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "util/file_faults.hpp"
#include "util/file_ops.hpp"
#include "util/folder_fd.hpp"
#include "util/staged_file.hpp"
#include "util/temporaries.hpp"
#include "util/unique_fd.hpp"
#include "util/written_folders.hpp"

namespace pelvor::util {
namespace {

enum MoveError { kReplaced = 1, kWritten = 2 };

class MoveErrors final : public std::error_category {
public:
    const char* name() const noexcept override { return "move"; }
    std::string message(int e) const override {
        return e == kWritten ? "it was written to while it was moved"
                             : "another file took its name while it was copied";
    }
};

const MoveErrors& move_errors() {
    static const MoveErrors category;
    return category;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Whether `name` in `folder` is still the file `st` was read from (the same device and inode).
FileResult<bool> still_names(int folder, const std::string& name, const struct stat& st) {
    struct stat now {};
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return last_file_error();
    return now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// Whether the open source is still as it was read: its size and, to the nanosecond, its
// modification time and, with `change_time`, its change time, which any write moves even when the
// writer puts the modification time back (as tools that keep a file's date do). Renaming the file
// moves the change time too, so after the source is set aside only the first two can tell.
FileResult<bool> still_as_read(int in, const struct stat& st, bool change_time) {
    struct stat now {};
    if (::fstat(in, &now) != 0) return last_file_error();
    const auto same = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return now.st_size == st.st_size && same(now.st_mtim, st.st_mtim) &&
           (!change_time || same(now.st_ctim, st.st_ctim));
}

// A mode or time that the copy's file system does not keep: a FAT card through FUSE answers
// ENOSYS, a file system that gives every file one owner EPERM. The bytes are what matters there,
// as `cp -p` holds; any other error (EIO) is the disk's and fails the move.
bool kept_no_attribute(int e) { return e == ENOSYS || e == EPERM || e == EOPNOTSUPP || e == ENOTSUP; }

// Sets a mode or time of the copy through `set` (a system call's answer: 0, or -1 with errno).
template <typename Set>
FileResult<void> set_attribute(int folder, const StagedFile& out, FileStep step, Set set) {
    int e = file_fault_at(step, folder, out.name());
    if (e == 0 && set() != 0) e = errno;
    if (e == 0 || kept_no_attribute(e)) return {};
    return file_error(e);
}

// The source, open for reading: a regular file only, never through a link.
FileResult<UniqueFd> open_source(int folder, const std::string& name, struct stat& st) {
    if (const int e = file_fault_at(FileStep::Open, folder, name)) return file_error(e);
    // The open never waits (a pipe would wait for a writer).
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return last_file_error();
    UniqueFd in(fd);
    if (::fstat(in.get(), &st) != 0) return last_file_error();
    if (S_ISDIR(st.st_mode)) return file_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return file_error(EINVAL);
    if (::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK) != 0) return last_file_error();
    return in;
}

// A flushed copy of the open source under a temporary name in `folder`; the source is untouched.
// The copy holds exactly the bytes that were there when `st` was read, or the move is refused: a
// file that grows, shrinks or is written while it is read is being saved by someone.
FileResult<StagedFile> copy_of(int in, const struct stat& st, int folder) {
    auto out = StagedFile::create(folder, st.st_mode & 0777);
    if (!out) return std::unexpected(out.error());
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    auto buffer = std::make_unique<std::uint8_t[]>(kChunk);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t copied = 0;
    while (true) {
        const ssize_t n = ::read(in, buffer.get(), kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_file_error();
        if (n == 0) break;
        copied += static_cast<std::uint64_t>(n);
        if (copied > size) return std::unexpected(source_written());  // a writer appends to it
        if (auto r = out->write(std::span(buffer.get(), static_cast<std::size_t>(n))); !r)
            return std::unexpected(r.error());
    }
    if (copied != size) return std::unexpected(source_written());
    if (auto same = still_as_read(in, st, true); !same || !*same)
        return std::unexpected(same ? source_written() : same.error());
    // The modification time matters: it dates photos without a recorded date and keys the scan
    // cache. The mode is set again because the creation mask may have narrowed it.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (auto r = set_attribute(folder, *out, FileStep::SetMode,
                               [&] { return ::fchmod(out->fd(), st.st_mode & 07777); });
        !r)
        return std::unexpected(r.error());
    if (auto r =
            set_attribute(folder, *out, FileStep::SetTimes, [&] { return ::futimens(out->fd(), times); });
        !r)
        return std::unexpected(r.error());
    if (auto r = out->finish(); !r) return std::unexpected(r.error());
    return out;
}

// Deletes the source once its copy is in place. The source is first renamed aside within its
// folder, which takes whatever file has its name at that instant; only the file that was copied,
// with the bytes that were copied, is deleted, and any other goes back to its name. Unlinking the
// name after a check would leave an instant in which a new version saved over it would be deleted
// unseen. `keep_copy` is set when the copied file is under the aside name and could not go back:
// the copy must stay then.
//
// What is left open: a writer that already holds the file open when it is set aside and writes
// between the last look at it and its deletion (microseconds) writes into the deleted file, and
// one that writes there and puts the modification time back is not seen. A file written within
// the same tick of the file system's clock as the change before the move began keeps its times
// (a coarse clock ticks every few milliseconds), so only a change of size can tell then. And a
// file written just before it is set aside, whose process is killed before the file goes back to
// its name, is left under the aside name for the next start's sweep, with its older bytes in the
// copy.
FileResult<void> remove_source(int folder, const std::string& name, int in, const struct stat& st,
                               bool& keep_copy) {
    // Written into since it was copied (while the copy was flushed and took its name): it stays.
    if (auto unchanged = still_as_read(in, st, true); !unchanged || !*unchanged)
        return std::unexpected(unchanged ? source_written() : unchanged.error());
    // The aside name carries our process id, which keeps sweeps away while we run; the lock does
    // the same for a sweep in another PID namespace. (Without locks the id alone speaks.)
    (void)::flock(in, LOCK_EX | LOCK_NB);
    const std::string aside = temporary_name();
    if (auto renamed = rename_keeping_target_at(folder, name, folder, aside); !renamed) return renamed;
    const auto same = still_names(folder, aside, st);
    const auto unchanged = same && *same ? still_as_read(in, st, false) : FileResult<bool>(true);
    FileResult<void> outcome;
    if (!same || !unchanged) {
        outcome = std::unexpected(!same ? same.error() : unchanged.error());
    } else if (!*same) {
        outcome = std::unexpected(source_replaced());
    } else if (!*unchanged) {
        outcome = std::unexpected(source_written());
    } else {
        outcome = remove_file_at(folder, aside);
        if (outcome) return outcome;
    }
    // Not ours to delete, or not deleted: back under its name.
    if (auto back = rename_keeping_target_at(folder, aside, folder, name); !back) {
        // Yet another file took the name meanwhile. The file we copied keeps its copy; a file
        // saved over it, or written into since it was copied, stays aside, replaced by the newer
        // one at its name as it would have been without us.
        keep_copy = !same || (*same && (!unchanged || *unchanged));
        return back;
    }
    return outcome;
}

}  // namespace

std::error_code source_replaced() { return {kReplaced, move_errors()}; }
std::error_code source_written() { return {kWritten, move_errors()}; }
bool source_changed(const std::error_code& e) { return e == source_replaced() || e == source_written(); }

namespace {

// The move of `from`, a path (`from_folder` AT_FDCWD) or a plain name in the folder held open as
// `from_folder`.
FileResult<void> move_from(int from_folder, const std::filesystem::path& from,
                           const std::filesystem::path& to) {
    auto renamed = rename_keeping_target_at(from_folder, from.native(), AT_FDCWD, to.native());
    if (renamed || renamed.error().value() != EXDEV) return renamed;

    const auto parent = folder_of(to);
    auto folder = open_folder(parent);
    if (!folder) return std::unexpected(folder.error());
    // The copy is made beside the target (a photo's own folder, when it is put back), and the
    // source is set aside in its own folder: both noted first, so that the next start removes
    // what a kill leaves there.
    const auto noted = remember_written_folder(std::filesystem::absolute(parent));
    // A folder held open is one of the program's own (a batch of the trash), which it tidies itself.
    auto source_folder =
        from_folder == AT_FDCWD ? open_folder(folder_of(from)) : open_folder_below(from_folder, "", false);
    if (!source_folder) return std::unexpected(source_folder.error());
    const auto noted_source = from_folder == AT_FDCWD
                                  ? remember_written_folder(std::filesystem::absolute(folder_of(from)))
                                  : WrittenFolder();
    const std::string source_name = from.filename().native();
    struct stat st {};
    auto in = open_source(source_folder->get(), source_name, st);
    if (!in) return std::unexpected(in.error());

    auto copy = copy_of(in->get(), st, folder->get());
    if (!copy) return std::unexpected(copy.error());
    // A file saved over the source while it was read is not the one copied: the copy goes.
    if (auto same = still_names(source_folder->get(), source_name, st); !same || !*same)
        return std::unexpected(same ? source_replaced() : same.error());
    const std::string name = to.filename().native();
    if (auto installed = copy->install(name, AtTarget::Keep, FolderFlush::None); !installed) return installed;
    // The copy must be on the disk under its name before the source may go.
    bool keep_copy = false;
    auto done = sync_folder(folder->get());
    if (done) done = remove_source(source_folder->get(), source_name, in->get(), st, keep_copy);
    // Unless the photo now lives only in the copy, the copy (ours: nothing was replaced) goes.
    if (!done && !keep_copy) (void)remove_file_at(folder->get(), name);
    return done;
}

}  // namespace

FileResult<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return move_from(AT_FDCWD, from, to);
}

FileResult<void> move_file(int from_folder, std::string_view from, const std::filesystem::path& to) {
    if (from.empty() || from == "." || from == ".." || from.find('/') != std::string_view::npos ||
        from.find('\0') != std::string_view::npos)
        return file_error(EINVAL);
    return move_from(from_folder, std::filesystem::path(from), to);
}

}  // namespace pelvor::util
