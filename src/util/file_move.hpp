// Moving one regular file to a new name, possibly on another file system, without ever replacing
// a file and without a moment at which the file exists nowhere.
#pragma once

#include <filesystem>

#include "util/file_result.hpp"

namespace pelvor::util {

// Renames `from` to `to`, never over an existing target (EEXIST). Only when the rename fails
// because the two lie on different file systems (EXDEV) are the bytes, mode and times copied to a
// temporary file beside the target, flushed, given the target's name, and the source deleted.
// If the source cannot be deleted, the copy is removed again and the move fails with that error;
// either way the file stays whole at one of the two names at every instant (both names for the
// moment between the copy taking its name and the deletion). Any other rename error is the
// answer.
FileResult<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace pelvor::util
