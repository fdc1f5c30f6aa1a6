// Folders held open by descriptor, so that the files written into them land in that very folder
// whatever happens to the path meanwhile.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/file_result.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::util {

// Opens a folder by its path (links in the path are followed: whoever named it chose it).
FileResult<UniqueFd> open_folder(const std::filesystem::path& folder);

// Opens the folder at `relative` ('/'-separated plain names, empty for `base` itself) below the
// folder `base`, never following a link; with `create`, missing folders are made on the way.
FileResult<UniqueFd> open_folder_below(int base, std::string_view relative, bool create);

// Creates one new folder; EEXIST when the name is taken.
FileResult<void> make_folder(const std::filesystem::path& folder);
// Creates a folder and every missing parent; an existing folder is fine.
FileResult<void> make_folders(const std::filesystem::path& folder);

// Whether a failed folder flush fails the write that asked for it. A flush comes after the new
// name is in place, so its failure never takes the file back; it only matters where a later
// step must not reach the disk before this one (the trash's list of planned moves). With `none`
// the caller flushes the folder itself, after steps of its own.
enum class FolderFlush { BestEffort, Required, None };

// Makes the names in a folder (renames, new files, removals) survive a power loss. A file
// system that cannot flush folders at all is not an error.
FileResult<void> sync_folder(int folder);
FileResult<void> sync_folder(const std::filesystem::path& folder);

}  // namespace pelvor::util
