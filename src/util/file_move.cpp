#include "util/file_move.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "util/file_faults.hpp"
#include "util/file_identity.hpp"
#include "util/file_ops.hpp"
#include "util/folder_fd.hpp"
#include "util/sha256.hpp"
#include "util/staged_file.hpp"
#include "util/temporaries.hpp"
#include "util/unique_fd.hpp"
#include "util/written_folders.hpp"

namespace pelvor::util {
namespace {

enum MoveError { kReplaced = 1, kWritten = 2, kNotExpected = 3 };

class MoveErrors final : public std::error_category {
public:
    const char* name() const noexcept override { return "move"; }
    std::string message(int e) const override {
        switch (e) {
            case kWritten:
                return "it was written to while it was moved";
            case kNotExpected:
                return "it is no longer the file that was looked at";
            default:
                return "another file took its name while it was copied";
        }
    }
};

const MoveErrors& move_errors() {
    static const MoveErrors category;
    return category;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Whether `name` in `folder` is still the file `st` was read from.
FileResult<bool> still_names(int folder, const std::string& name, const struct stat& st) {
    struct stat now {};
    if (look_at(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return last_file_error();
    return same_file(now, st);
}

// Whether nothing touched the open file since `then` was read of it: any write moves its change
// time, even one that puts the size and the modification time back (as tools that keep a file's
// date do).
FileResult<bool> untouched_since(int in, const struct stat& then) {
    struct stat now {};
    if (look_open(in, &now) != 0) return last_file_error();
    return as_seen(now, then);
}

// A mode or time that the copy's file system does not keep: a FAT card through FUSE answers
// ENOSYS, a file system that gives every file one owner EPERM. The bytes are what matters there,
// as `cp -p` holds; any other error (EIO) is the disk's and fails the move.
bool kept_no_attribute(int e) { return e == ENOSYS || e == EPERM || e == EOPNOTSUPP || e == ENOTSUP; }

// Sets a mode or time of the copy through `set` (a system call's answer: 0, or -1 with errno);
// `refused` tells that the file system keeps no such thing.
template <typename Set>
FileResult<void> set_attribute(int folder, const StagedFile& out, FileStep step, Set set, bool& refused) {
    int e = file_fault_at(step, folder, out.name());
    if (e == 0 && set() != 0) e = errno;
    refused = kept_no_attribute(e);
    if (e == 0 || refused) return {};
    return file_error(e);
}

// The access and modification times a file has.
FileTimes times_of(const struct stat& st) { return {st.st_atim, st.st_mtim}; }

// Gives a file `times` (its own, after a rename of ours stamped it with the current time, as a FAT
// card through FUSE does, or those its caller kept of it) and reads them back: a time the file
// system refused, or kept only to its own step (two seconds on FAT), is told (`lost`). The file is
// open as `in`, or, with no handle that may set times, named `name` in `folder`. The move is done
// by then: a date that cannot be given is told, never a reason to undo the move.
void give_times(int in, int folder, const std::string& name, const FileTimes& times, bool& lost) {
    int e = file_fault_at(FileStep::SetTimes, folder, name);
    if (e == 0 && ::futimens(in, times.data()) != 0) e = errno;
    if (e == EBADF) e = ::utimensat(folder, name.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    struct stat now {};
    if (e != 0 || look_open(in, &now) != 0 || !same_time(now.st_mtim, times[1])) lost = true;
}

// The source, open for reading: a regular file only, never through a link. A file that may not
// be read is still opened to be looked at (`readable` false): on one file system a rename moves it
// all the same.
FileResult<UniqueFd> open_source(int folder, const std::string& name, struct stat& st, bool& readable) {
    if (const int e = file_fault_at(FileStep::Open, folder, name)) return file_error(e);
    // The open never waits (a pipe would wait for a writer).
    int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    readable = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return last_file_error();
    UniqueFd in(fd);
    if (look_open(in.get(), &st) != 0) return last_file_error();
    if (S_ISDIR(st.st_mode)) return file_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return file_error(EINVAL);
    if (readable && ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return last_file_error();
    return in;
}

// The digest of the open file's bytes, read from its start.
FileResult<Sha256Digest> digest_of(int in) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    auto buffer = std::make_unique<std::uint8_t[]>(kChunk);
    Sha256 hash;
    off_t at = 0;
    while (true) {
        const ssize_t n = read_some_at(in, buffer.get(), kChunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_file_error();
        if (n == 0) break;
        hash.update(std::span(buffer.get(), static_cast<std::size_t>(n)));
        at += n;
    }
    return hash.finish();
}

// A flushed copy of the open source under a temporary name in `folder`; the source is untouched.
// The copy holds exactly the bytes that were there when `st` was read, or the move is refused: a
// file that grows, shrinks or is written while it is read is being saved by someone; and bytes
// whose digest is not the one the caller knows (`known`) are not the file it means to move.
// `digest` is that of the bytes copied. The copy gets `times`; `times_lost` tells that its file
// system keeps no times, or did not keep these (a FAT card keeps steps of two seconds).
FileResult<StagedFile> copy_of(int in, const struct stat& st, const KnownContent& known, int folder,
                               Sha256Digest& digest, bool& times_lost) {
    auto out = StagedFile::create(folder, st.st_mode & 0777);
    if (!out) return std::unexpected(out.error());
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    auto buffer = std::make_unique<std::uint8_t[]>(kChunk);
    Sha256 hash;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t copied = 0;
    while (true) {
        const ssize_t n = read_some(in, buffer.get(), kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_file_error();
        if (n == 0) break;
        copied += static_cast<std::uint64_t>(n);
        if (copied > size) return std::unexpected(source_written());  // a writer appends to it
        const std::span bytes(buffer.get(), static_cast<std::size_t>(n));
        hash.update(bytes);
        if (auto r = out->write(bytes); !r) return std::unexpected(r.error());
    }
    if (copied != size) return std::unexpected(source_written());
    if (auto same = untouched_since(in, st); !same || !*same)
        return std::unexpected(same ? source_written() : same.error());
    digest = hash.finish();
    if (known.digest && digest != *known.digest) return std::unexpected(source_not_expected());
    // The modification time matters: it dates photos without a recorded date and keys the scan
    // cache. The mode is set again because the creation mask may have narrowed it.
    const FileTimes times = known.times.value_or(times_of(st));
    bool mode_refused = false;
    bool times_refused = false;
    if (auto r = set_attribute(
            folder, *out, FileStep::SetMode, [&] { return ::fchmod(out->fd(), st.st_mode & 07777); },
            mode_refused);
        !r)
        return std::unexpected(r.error());
    if (auto r = set_attribute(
            folder, *out, FileStep::SetTimes, [&] { return ::futimens(out->fd(), times.data()); },
            times_refused);
        !r)
        return std::unexpected(r.error());
    struct stat dated {};
    times_lost = times_refused || look_open(out->fd(), &dated) != 0 || !same_time(dated.st_mtim, times[1]);
    if (auto r = out->finish(); !r) return std::unexpected(r.error());
    return out;
}

// Whether the set-aside source (our file, open as `in`) still holds the bytes that were copied:
// its size unchanged and its modification time too; a file system whose rename stamps the time
// moves that alone, and then its bytes are read again and compared with the copy's digest.
FileResult<bool> as_copied(int in, const struct stat& st, const Sha256Digest& copied) {
    struct stat now {};
    if (look_open(in, &now) != 0) return last_file_error();
    if (now.st_size != st.st_size) return false;
    if (same_time(now.st_mtim, st.st_mtim)) return true;
    auto read = digest_of(in);
    if (!read) return std::unexpected(read.error());
    return *read == copied;
}

// Deletes the source once its copy is in place. The source is first renamed aside within its
// folder, which takes whatever file has its name at that instant; only the file that was copied,
// with the bytes that were copied, is deleted, and any other goes back to its name. Unlinking the
// name after a check would leave an instant in which a new version saved over it would be deleted
// unseen. Should the way back fail, the copy stays (`keep_copy`) and a set-aside file that is not
// the copied one unchanged takes a visible free name beside the source (`notes.kept_as`): nothing
// of the user's is left under a name that a sweep removes unread. The aside name carries the
// source's name and the copy's digest, so that a sweep after a kill deletes it only when its
// bytes are those of the copy, and otherwise gives it back a visible name.
//
// What is left open: a writer that already holds the file open and writes between the last look
// before the set-aside and the look right after it, keeping the size and putting the modification
// time back, is not seen (the rename moved the change time within that span: microseconds); a
// write between the last look and the deletion lands in the deleted file. A file written within
// the same tick of the file system's clock as the change before the move began keeps its times (a
// coarse clock ticks every few milliseconds), so only a change of size can tell then.
FileResult<void> remove_source(int folder, const std::filesystem::path& from, const std::string& name, int in,
                               const struct stat& st, const Sha256Digest& copied, bool& keep_copy,
                               MoveNotes& notes) {
    // Written into since it was copied (while the copy was flushed and took its name): it stays.
    if (auto unchanged = untouched_since(in, st); !unchanged || !*unchanged)
        return std::unexpected(unchanged ? source_written() : unchanged.error());
    // The aside name carries our process id, which keeps sweeps away while we run; the lock does
    // the same for a sweep in another PID namespace. (Without locks the id alone speaks.)
    (void)::flock(in, LOCK_EX | LOCK_NB);
    // What has the name now, should it turn out to be another file: its times go back with it.
    struct stat named {};
    const bool named_read = look_at(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
    const std::string aside = aside_name(name, copied);
    if (auto renamed = rename_keeping_target_at(folder, name, folder, aside); !renamed) return renamed;
    notes.left = true;
    // The change time right after the set-aside, which the rename moved: any write from here on
    // moves it again.
    struct stat set_aside {};
    const bool aside_read = look_open(in, &set_aside) == 0;
    const auto same = still_names(folder, aside, st);
    const bool ours = same && *same;
    FileResult<bool> unchanged = ours ? as_copied(in, st, copied) : FileResult<bool>(true);
    if (ours && unchanged && *unchanged)
        unchanged = aside_read ? untouched_since(in, set_aside) : FileResult<bool>(last_file_error());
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
    const bool copied_file = ours && unchanged && *unchanged;
    // Not ours to delete, or not deleted: back under its name, with the times it had.
    if (auto back = rename_keeping_target_at(folder, aside, folder, name); !back) {
        // Yet another file took the name meanwhile, or the disk failed. The copy stays: the file
        // copied may now live only there. Anything else set aside keeps a visible name; should the
        // disk refuse that too, the answer names it where it is, and the next start renames it.
        keep_copy = true;
        if (!copied_file) {
            if (auto kept = keep_beside(folder, aside, folder, name, false)) {
                notes.kept_as = folder_of(from) / *kept;
                return back;
            }
            notes.kept_as = folder_of(from) / aside;
        }
        notes.left_aside = true;
        return back;
    }
    notes.left = false;
    bool lost = false;
    struct stat now {};
    if (copied_file) {
        if (look_open(in, &now) == 0 && !same_time(now.st_mtim, st.st_mtim))
            give_times(in, folder, name, times_of(st), lost);
    } else if (same && !*same && named_read &&
               look_at(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, named) &&
               now.st_size == named.st_size && !same_time(now.st_mtim, named.st_mtim)) {
        const struct timespec times[2] = {named.st_atim, named.st_mtim};
        (void)::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return outcome;
}

// After a rename on one file system: the target must be the file opened, of its size; else it
// goes back to the source's name and the move is refused. A rename that stamped the file with the
// current time is undone by giving it its times again (or the times its caller kept of it). A look
// that fails here leaves the file where the rename put it, as `notes.left` says. What is left open:
// a writer that writes between the open and the rename (microseconds) keeping the size is not
// seen, and the file keeps the times read at the open.
FileResult<void> settle_rename(int source_folder, const std::filesystem::path& from,
                               const std::filesystem::path& to, int in, const struct stat& st,
                               const FileTimes& times, MoveNotes& notes) {
    struct stat now {};
    if (look_at(AT_FDCWD, to.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return last_file_error();
    const bool ours = same_file(now, st);
    if (ours && now.st_size == st.st_size) {
        if (!same_time(now.st_mtim, times[1])) give_times(in, AT_FDCWD, to.native(), times, notes.times_lost);
        return {};
    }
    const auto refused = ours ? source_written() : source_replaced();
    if (auto back = rename_keeping_target_at(AT_FDCWD, to.native(), source_folder, from.filename().native());
        back) {
        notes.left = false;
    } else {
        // Another file has the source's name by now, or the disk failed: a file that is not the
        // one opened leaves the target for a visible name beside the source; the opened one, with
        // its new bytes, stays at the target, where the caller lists it.
        if (ours) return back;
        auto target_folder = open_folder(folder_of(to));
        if (!target_folder) return back;
        auto kept = keep_beside(target_folder->get(), to.filename().native(), source_folder,
                                from.filename().native(), false);
        if (!kept) return back;
        notes.kept_as = folder_of(from) / *kept;
        notes.left = false;
    }
    return std::unexpected(refused);
}

}  // namespace

FileResult<void> give_times(const std::filesystem::path& file, const FileTimes& times, bool& lost) {
    int e = file_fault(FileStep::SetTimes, file);
    if (e == 0 && ::utimensat(AT_FDCWD, file.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0) e = errno;
    if (e != 0 && !kept_no_attribute(e)) return file_error(e);
    struct stat now {};
    if (e != 0 || look_at(AT_FDCWD, file.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_time(now.st_mtim, times[1]))
        lost = true;
    return {};
}

std::error_code source_replaced() { return {kReplaced, move_errors()}; }
std::error_code source_written() { return {kWritten, move_errors()}; }
std::error_code source_not_expected() { return {kNotExpected, move_errors()}; }
bool source_changed(const std::error_code& e) {
    return e == source_replaced() || e == source_written() || e == source_not_expected();
}

namespace {

// The move of `from`, a path (`from_folder` AT_FDCWD) or a plain name in the folder held open as
// `from_folder`.
FileResult<void> move_from(int from_folder, const std::filesystem::path& from,
                           const std::filesystem::path& to, const SourceCheck& expected, MoveNotes* notes,
                           const KnownContent& known) {
    MoveNotes unused;
    MoveNotes& noted_here = notes ? *notes : unused;
    const auto parent = folder_of(to);
    auto folder = open_folder(parent);
    if (!folder) return std::unexpected(folder.error());
    // A folder held open is one of the program's own (a batch of the trash), which it tidies itself.
    auto source_folder =
        from_folder == AT_FDCWD ? open_folder(folder_of(from)) : open_folder_below(from_folder, "", false);
    if (!source_folder) return std::unexpected(source_folder.error());
    const std::string source_name = from.filename().native();
    // The file is opened, and looked at, before anything moves: what moves is the file the caller
    // expects, or nothing.
    struct stat st {};
    bool readable = false;
    auto in = open_source(source_folder->get(), source_name, st, readable);
    if (!in) return std::unexpected(in.error());
    if (expected && !expected(st)) return std::unexpected(source_not_expected());

    // On one file system the bytes stay where they are, unread: a rename.
    auto renamed = rename_keeping_target_at(source_folder->get(), source_name, AT_FDCWD, to.native());
    if (renamed) {
        noted_here.left = true;
        return settle_rename(source_folder->get(), from, to, in->get(), st,
                             known.times.value_or(times_of(st)), noted_here);
    }
    if (renamed.error().value() != EXDEV) return renamed;
    if (!readable) return file_error(EACCES);

    // The copy is made beside the target (a photo's own folder, when it is put back), and the
    // source is set aside in its own folder: both noted first, so that the next start removes
    // what a kill leaves there.
    const auto noted = remember_written_folder(std::filesystem::absolute(parent));
    auto noted_source = from_folder == AT_FDCWD
                            ? remember_written_folder(std::filesystem::absolute(folder_of(from)))
                            : WrittenFolder();

    Sha256Digest digest{};
    auto copy = copy_of(in->get(), st, known, folder->get(), digest, noted_here.times_lost);
    if (!copy) return std::unexpected(copy.error());
    // A file saved over the source while it was read is not the one copied: the copy goes.
    if (auto same = still_names(source_folder->get(), source_name, st); !same || !*same)
        return std::unexpected(same ? source_replaced() : same.error());
    // The copy's times as set, to tell whether taking its name stamped it.
    const UniqueFd copy_file(::fcntl(copy->fd(), F_DUPFD_CLOEXEC, 0));
    struct stat dated {};
    const bool dated_read = copy_file.get() >= 0 && look_open(copy_file.get(), &dated) == 0;
    const std::string name = to.filename().native();
    if (auto installed = copy->install(name, AtTarget::Keep, FolderFlush::None); !installed) return installed;
    if (struct stat now{};
        dated_read && look_open(copy_file.get(), &now) == 0 && !same_time(now.st_mtim, dated.st_mtim))
        give_times(copy_file.get(), folder->get(), name, known.times.value_or(times_of(st)),
                   noted_here.times_lost);
    // The copy must be on the disk under its name before the source may go.
    bool keep_copy = false;
    auto done = sync_folder(folder->get());
    if (done)
        done = remove_source(source_folder->get(), from, source_name, in->get(), st, digest, keep_copy,
                             noted_here);
    // Unless the photo now lives only in the copy, the copy (ours: nothing was replaced) goes.
    if (!done && !keep_copy) (void)remove_file_at(folder->get(), name);
    // What stays set aside keeps its folder listed until a start has settled it.
    if (noted_here.left_aside) noted_source.keep_for_next_start();
    return done;
}

}  // namespace

FileResult<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to,
                           const SourceCheck& expected, MoveNotes* notes, const KnownContent& known) {
    return move_from(AT_FDCWD, from, to, expected, notes, known);
}

FileResult<void> move_file(int from_folder, std::string_view from, const std::filesystem::path& to,
                           const SourceCheck& expected, MoveNotes* notes, const KnownContent& known) {
    if (from.empty() || from == "." || from == ".." || from.find('/') != std::string_view::npos ||
        from.find('\0') != std::string_view::npos)
        return file_error(EINVAL);
    return move_from(from_folder, std::filesystem::path(from), to, expected, notes, known);
}

}  // namespace pelvor::util
