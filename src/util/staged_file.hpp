// New files written whole or not at all: the bytes go to a temporary name in the target's folder,
// are flushed to the disk, and only then take the final name; the folder is flushed after. A
// crash at any instant leaves the old file (or none) and at most a temporary file that the next
// write into the folder removes (temporaries.hpp). The writer holds the temporary file's lock
// until it takes its name, so that no sweep takes it for one a killed process left.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "util/file_result.hpp"
#include "util/folder_fd.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::util {

// What putting a file in place does when a file already has its name.
enum class AtTarget { Replace, Keep };

// A file being written under a temporary name in a folder held open.
class StagedFile {
public:
    // Creates a new temporary file in `folder`, which must stay open as long as this object.
    static FileResult<StagedFile> create(int folder, mode_t mode = 0644);
    StagedFile(StagedFile&& other) noexcept
        : folder_(other.folder_),
          temp_(std::exchange(other.temp_, {})),
          file_(std::move(other.file_)),
          finished_(other.finished_) {}
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();  // removes the temporary file unless it was put in place or kept

    int fd() const { return file_.get(); }
    // Its temporary name in the folder, until it is put in place.
    const std::string& name() const { return temp_; }
    FileResult<void> write(std::span<const std::uint8_t> bytes);
    FileResult<void> write(std::string_view text);
    // Flushes the bytes to the disk; the file keeps its temporary name.
    FileResult<void> finish();
    // Gives the finished file its final name in its folder, then flushes the folder.
    FileResult<void> install(std::string_view name, AtTarget at_target, FolderFlush flush);
    // Leaves the finished temporary file for install_temporary(); answers its name. From here on
    // only its process id tells that it is live.
    std::string keep();

private:
    StagedFile(int folder, std::string temp, UniqueFd file)
        : folder_(folder), temp_(std::move(temp)), file_(std::move(file)) {}
    int folder_ = -1;  // not owned
    std::string temp_;
    UniqueFd file_;  // open, and locked, until the file takes its name or goes
    bool finished_ = false;
};

// Puts a kept temporary file of `folder` in place as `name`, then flushes the folder.
FileResult<void> install_temporary(int folder, const std::string& temp, std::string_view name,
                                   AtTarget at_target, FolderFlush flush);
// Removes a kept temporary file that will not be installed.
void remove_temporary(int folder, const std::string& temp);

// Writes a whole file through a temporary file beside it, replacing a file of that name. On
// failure the old file stays as it was and no temporary file is left.
FileResult<void> write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                   FolderFlush flush = FolderFlush::BestEffort);
FileResult<void> write_file_atomic(const std::filesystem::path& target, std::string_view text,
                                   FolderFlush flush = FolderFlush::BestEffort);

}  // namespace pelvor::util
