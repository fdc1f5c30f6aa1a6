// Moving one regular file to a new name, possibly on another file system, without ever replacing
// a file and without a moment at which the file exists nowhere.
#pragma once

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include "util/file_result.hpp"
#include "util/sha256.hpp"

namespace pelvor::util {

// Renames `from` to `to`, never over an existing target (EEXIST). Only when the rename fails
// because the two lie on different file systems (EXDEV) are the bytes, mode and times copied to a
// temporary file beside the target and flushed; a mode or time that the target's file system does
// not keep (ENOSYS, EPERM, EOPNOTSUPP) is left out, while any other error fails the move. The
// source's size and its modification and change times are read from the open file before the
// copy; the copy takes the target's name only while `from` still names that file with those
// bytes (as many as its size, and the times unchanged); then the source is renamed aside, to a
// temporary name in its own folder, and deleted there only if it is still that file, unchanged.
// When another file took the source's name meanwhile (an editor saving a new version over it),
// that file is left at the source's name, the copy goes again and the move fails with
// `source_replaced()`; when the file was written into (a save into the same file, a tag writer
// working in place), it goes back to its name, the copy goes and the move fails with
// `source_written()`. If the source cannot be deleted, the copy is removed again and the move
// fails with that error; either way the file stays whole at one of the two names at every instant
// (both names between the copy taking its name and the deletion; the aside name, which the next
// start sweeps, stands for the source's name only while the copy holds the same bytes). Any other
// rename error is the answer.
//
// Before anything moves, the source is opened and `expected` (when given) is asked whether the
// open file is the one the caller means to move (a photo as it was reviewed); when not, nothing
// moves and the move fails with `source_not_expected()`. On one file system the move is a rename
// of that file: should another file have taken the source's name between the open and the
// rename, it goes back and the move fails with `source_replaced()`.
//
// On a file system that stamps a renamed file with the current time (a FAT card through FUSE),
// a set-aside source whose only change is its modification time is judged by its bytes, read
// again and compared with the digest taken as it was copied; and whatever the move renamed gets
// back the times read at the open (or those `known` gives), the copy too after it took its name.
// In every failure the file is back at its name, or the copy stays at the target and a set-aside
// version that differs from it takes a visible free name beside the source (`MoveNotes::kept_as`).
//
// Across file systems the bytes are read anyway, to be copied: when `known` holds the digest the
// caller knows the file by, other bytes refuse the move (`source_not_expected()`). A rename on one
// file system reads nothing.
struct MoveNotes {
    // The target did not keep the times the moved file was to have: it refused them (the file is
    // dated now) or kept them only to its own step (a FAT card keeps times in steps of 2 s).
    bool times_lost = false;
    // A version of the source that could not go back to its name, under its new visible name; or,
    // when the disk refused that too, under the hidden name it was set aside as, which the next
    // start turns into a visible one.
    std::optional<std::filesystem::path> kept_as;
    // Something stays set aside under a hidden name beside the source, for the next start.
    bool left_aside = false;
    // Whether the file the move opened left the source's name: it stands at the target (or, its
    // copy there, is deleted), whatever a later look answered. A failed move may have left it.
    bool left = false;
};
// The access and modification times of a file, as futimens takes them.
using FileTimes = std::array<struct timespec, 2>;
// What the caller knows of the file it moves beyond what the open file shows.
struct KnownContent {
    std::optional<Sha256Digest> digest;  // the digest its bytes must have
    std::optional<FileTimes> times;      // the times it is to have at the target: its own, kept
};
using SourceCheck = std::function<bool(const struct stat& opened)>;
FileResult<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to,
                           const SourceCheck& expected = {}, MoveNotes* notes = nullptr,
                           const KnownContent& known = {});
// The same for `from`, a plain name in a folder held open: whatever becomes of that folder's
// path meanwhile, the file moved is one of that folder.
FileResult<void> move_file(int from_folder, std::string_view from, const std::filesystem::path& to,
                           const SourceCheck& expected = {}, MoveNotes* notes = nullptr,
                           const KnownContent& known = {});

// Gives the file at `file` (not through a link) `times` and reads them back: `lost` tells that its
// file system refused them or kept them only to its own step. Fails only with an error of the
// disk; a time a file system does not keep is best effort.
FileResult<void> give_times(const std::filesystem::path& file, const FileTimes& times, bool& lost);

// The error of a move whose source came to name another file while it was copied.
std::error_code source_replaced();
// The error of a move whose source was written into while it was moved.
std::error_code source_written();
// The error of a move whose source, once opened, was not the file its caller expected.
std::error_code source_not_expected();
// Whether the move failed for any of the three: the file at the source is not the one it set out
// to move.
bool source_changed(const std::error_code& e);

}  // namespace pelvor::util
