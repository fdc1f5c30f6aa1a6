// New files written whole or not at all: the bytes go to a temporary name in the target's
// folder and are renamed into place only once complete. Folders are reached through descriptors,
// one name at a time and never through a link, so nothing lands outside the folder it belongs to.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "util/unique_fd.hpp"

namespace pelvor::portable {

using UniqueFd = util::UniqueFd;

// Errors are errno values.
using FsResult = std::expected<void, int>;

// Opens a folder the user named (links in its own path are followed: the user chose it).
std::expected<UniqueFd, int> open_folder(const std::filesystem::path& folder);

// Opens the folder at `relative` ('/'-separated plain names, empty for `base` itself) below the
// folder `base`, never following a link; with `create`, missing folders are made on the way.
std::expected<UniqueFd, int> open_below(int base, std::string_view relative, bool create);

// A file being written under a temporary name in a folder.
class StagedFile {
public:
    // Creates ".<final name>.<random>.tmp" in `folder` (never through a link, never over a file).
    static std::expected<StagedFile, int> create(int folder, std::string_view final_name);
    StagedFile(StagedFile&& other) noexcept
        : folder_(other.folder_), temp_(std::exchange(other.temp_, {})), final_(std::move(other.final_)),
          file_(std::move(other.file_)) {}
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();  // removes the temporary file unless it was put in place or kept

    FsResult write(std::span<const std::uint8_t> bytes);
    // Flushes the bytes to the disk and closes the file; the temporary file stays until
    // install() or the destructor.
    FsResult finish();
    // Renames the finished file to its final name in `folder` (the folder it was created in),
    // replacing an existing file or, with `replace` false, failing with EEXIST.
    FsResult install(int folder, bool replace);
    // Leaves the temporary file for a later install by name; answers that name.
    std::string keep();

private:
    StagedFile(int folder, std::string temp, std::string final_name, UniqueFd file)
        : folder_(folder), temp_(std::move(temp)), final_(std::move(final_name)), file_(std::move(file)) {}
    int folder_ = -1;  // not owned: only used by the destructor to remove the temporary file
    std::string temp_;
    std::string final_;
    UniqueFd file_;
};

// Renames a finished temporary file in `folder` to `final_name` without replacing anything.
FsResult install_kept(int folder, const std::string& temp, const std::string& final_name);
void remove_kept(int folder, const std::string& temp);

}  // namespace pelvor::portable
