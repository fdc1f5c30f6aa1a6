#include "util/file_move.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "util/file_faults.hpp"
#include "util/file_ops.hpp"
#include "util/folder_fd.hpp"
#include "util/staged_file.hpp"
#include "util/unique_fd.hpp"
#include "util/written_folders.hpp"

namespace pelvor::util {
namespace {

// The copy for a move across file systems, under the target's name; the source is untouched.
FileResult<void> copy_to(const std::filesystem::path& from, int folder, const std::string& name) {
    if (const int e = file_fault(FileStep::Open, from)) return file_error(e);
    // The open never waits (a pipe would wait for a writer); only a regular file is read.
    const int in_fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in_fd < 0) return last_file_error();
    UniqueFd in(in_fd);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return last_file_error();
    if (S_ISDIR(st.st_mode)) return file_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return file_error(EINVAL);
    if (::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK) != 0) return last_file_error();

    auto out = StagedFile::create(folder, st.st_mode & 0777);
    if (!out) return std::unexpected(out.error());
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    auto buffer = std::make_unique<std::uint8_t[]>(kChunk);
    while (true) {
        const ssize_t n = ::read(in.get(), buffer.get(), kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_file_error();
        if (n == 0) break;
        if (auto r = out->write(std::span(buffer.get(), static_cast<std::size_t>(n))); !r) return r;
    }
    // The modification time matters: it dates photos without a recorded date and keys the scan
    // cache. The mode is set again because the creation mask may have narrowed it.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(out->fd(), st.st_mode & 07777) != 0) return last_file_error();
    if (::futimens(out->fd(), times) != 0) return last_file_error();
    if (auto r = out->finish(); !r) return r;
    return out->install(name, AtTarget::Keep, FolderFlush::None);
}

}  // namespace

FileResult<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto renamed = rename_keeping_target(from, to);
    if (renamed || renamed.error().value() != EXDEV) return renamed;

    const auto parent = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    auto folder = open_folder(parent);
    if (!folder) return std::unexpected(folder.error());
    // The copy is made beside the target (a photo's own folder, when it is put back): noted
    // first, so that the next start removes what a kill leaves of it.
    const auto noted = remember_written_folder(std::filesystem::absolute(parent));
    const std::string name = to.filename().native();
    if (auto copied = copy_to(from, folder->get(), name); !copied) return copied;
    // The copy must be on the disk under its name before the source may go.
    auto done = sync_folder(folder->get());
    if (done) done = remove_file(from);
    if (!done) {
        // The photo stays where it was; the copy, ours since nothing was replaced, goes again.
        (void)remove_file_at(folder->get(), name);
        return done;
    }
    return {};
}

}  // namespace pelvor::util
