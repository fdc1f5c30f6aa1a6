// Moving one regular file to a new name, possibly on another file system, without ever replacing
// a file and without a moment at which the file exists nowhere.
#pragma once

#include <filesystem>
#include <system_error>

#include "util/file_result.hpp"

namespace pelvor::util {

// Renames `from` to `to`, never over an existing target (EEXIST). Only when the rename fails
// because the two lie on different file systems (EXDEV) are the bytes, mode and times copied to a
// temporary file beside the target and flushed. The copy takes the target's name only while
// `from` still names the file it was read from; then the source is renamed aside, to a temporary
// name in its own folder, and deleted there only if it is still that file. When another file took
// the source's name meanwhile (an editor saving a new version over it), that file is left at the
// source's name, the copy goes again and the move fails with `source_replaced()`. If the source
// cannot be deleted, the copy is removed again and the move fails with that error; either way the
// file stays whole at one of the two names at every instant (both names between the copy taking
// its name and the deletion; the aside name, which the next start sweeps, stands for the source's
// name only while the copy holds the same bytes). Any other rename error is the answer.
FileResult<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The error of a move whose source came to name another file while it was copied.
std::error_code source_replaced();

}  // namespace pelvor::util
