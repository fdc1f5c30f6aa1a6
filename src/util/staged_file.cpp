/*
 * Writes new files through a temporary name. create draws a fresh temporary name in the held
 * folder and locks the new file; write and finish put the bytes there and flush them; install
 * renames the file to its final name and then flushes the folder as FolderFlush asks. keep instead
 * hands the finished temporary to install_temporary for a later rename, and the destructor removes
 * any temporary that was neither installed nor kept. write_file_atomic runs create, write, finish
 * and install for one path.
 */
#include "util/staged_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "util/file_faults.hpp"
#include "util/file_ops.hpp"
#include "util/temporaries.hpp"

namespace pelvor::util {
namespace {

// Keep fails with EEXIST when the name is taken; Replace overwrites the file there.
FileResult<void> place(int folder, const std::string& temp, std::string_view name, AtTarget at_target) {
    return at_target == AtTarget::Keep ? rename_keeping_target_at(folder, temp, folder, name)
                                       : rename_replacing_at(folder, temp, folder, name);
}

// BestEffort swallows a flush failure, Required returns it, and None skips the flush.
FileResult<void> flush_after_rename(int folder, FolderFlush flush) {
    if (flush == FolderFlush::None) return {};
    auto flushed = sync_folder(folder);
    if (!flushed && flush == FolderFlush::Required) return flushed;
    return {};
}

}  // namespace

FileResult<StagedFile> StagedFile::create(int folder, mode_t mode) {
    // Up to nine tries (attempt 0 to 8): a taken name or a lock not gained draws a new name; any
    // other open error, or the ninth failure, returns an error.
    for (int attempt = 0;; ++attempt) {
        auto temp = temporary_name();
        if (const int e = file_fault_at(FileStep::Create, folder, temp)) return file_error(e);
        const int fd =
            ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno != EEXIST || attempt == 8) return last_file_error();
            continue;
        }
        UniqueFd file(fd);
        if (lock_new_temporary(fd)) return StagedFile(folder, std::move(temp), std::move(file));
        // Taken by a sweep between the creation and the lock (or locked by someone else): the
        // name is left to whoever holds it.
        if (attempt == 8) return file_error(EAGAIN);
    }
}

// temp_ is empty after install, keep or a move, and then nothing is removed.
StagedFile::~StagedFile() {
    // Removed while still held: no sweep finds it unlocked on its way out.
    if (!temp_.empty() && folder_ >= 0) remove_temporary(folder_, temp_);
}

FileResult<void> StagedFile::write(std::span<const std::uint8_t> bytes) {
    // The file is gone after install, keep or a move, and a finished one takes no more bytes; both
    // give EBADF.
    if (!file_ || finished_) return file_error(EBADF);
    if (const int e = file_fault_at(FileStep::Write, folder_, temp_)) return file_error(e);
    while (!bytes.empty()) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped, and
        // an interrupted write is simply retried.
        const ssize_t n = ::write(file_.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_file_error();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

FileResult<void> StagedFile::write(std::string_view text) {
    return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

FileResult<void> StagedFile::finish() {
    if (!file_ || finished_) return file_error(EBADF);
    if (const int e = file_fault_at(FileStep::Flush, folder_, temp_)) return file_error(e);
    // The bytes reach the disk before the file can take its name, so the final name never points
    // at unflushed data.
    if (::fsync(file_.get()) != 0) return last_file_error();
    // Set only on success: after a failed flush, install refuses the file.
    finished_ = true;
    return {};
}

FileResult<void> StagedFile::install(std::string_view name, AtTarget at_target, FolderFlush flush) {
    // Install needs a finished file, so the calls must go create, write, finish, install.
    if (!finished_) return file_error(EBADF);
    if (auto r = place(folder_, temp_, name, at_target); !r)
        return r;  // the temporary file goes with this object
    // From here the destructor leaves the folder alone, and the lock is released only after the
    // file holds its final name. A flush failure under Required is returned even though the file
    // is already in place.
    temp_.clear();
    file_.reset();
    return flush_after_rename(folder_, flush);
}

std::string StagedFile::keep() {
    // The descriptor and its lock go; the emptied name keeps the destructor from removing the
    // file.
    file_.reset();
    return std::exchange(temp_, std::string());
}

FileResult<void> install_temporary(int folder, const std::string& temp, std::string_view name,
                                   AtTarget at_target, FolderFlush flush) {
    if (auto r = place(folder, temp, name, at_target); !r) return r;
    return flush_after_rename(folder, flush);
}

// A failed removal is ignored.
void remove_temporary(int folder, const std::string& temp) { (void)remove_file_at(folder, temp); }

FileResult<void> write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                   FolderFlush flush) {
    // A bare file name is taken to lie in the working folder.
    const auto parent = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    auto folder = open_folder(parent);
    if (!folder) return std::unexpected(folder.error());
    // On any early return below, the staged object's destructor removes the temporary file.
    auto staged = StagedFile::create(folder->get());
    if (!staged) return std::unexpected(staged.error());
    if (auto r = staged->write(bytes); !r) return r;
    if (auto r = staged->finish(); !r) return r;
    return staged->install(target.filename().native(), AtTarget::Replace, flush);
}

FileResult<void> write_file_atomic(const std::filesystem::path& target, std::string_view text,
                                   FolderFlush flush) {
    return write_file_atomic(
        target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), flush);
}

}  // namespace pelvor::util
