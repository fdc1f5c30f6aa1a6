// Names of the program's own temporary files, and the removal of those that a killed process
// left behind. A temporary file is live while its writer holds a lock on it (from its creation
// until it takes its final name, StagedFile) or while the process its name carries still runs:
// the lock holds across PID namespaces, where a process id names another process or none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/file_result.hpp"

namespace pelvor::util {

inline constexpr std::string_view kTemporaryPrefix = ".pelvor-tmp-";

// ".pelvor-tmp-<process id>-<16 random hexadecimal digits>": hidden, short, unique.
std::string temporary_name();
// Exactly that pattern, and nothing else that starts alike.
bool is_temporary_name(std::string_view name);

// A photo that a move sets aside in its own folder before deleting it, once its copy is in place:
// ".pelvor-aside-<its name>-<16 hexadecimal digits of the copy's digest>-<process id>-<16 random
// hexadecimal digits>". A name longer than 128 bytes is carried cut short, its extension kept.
// It is no temporary name: a sweep never simply deletes it (see remove_stale_temporaries).
inline constexpr std::string_view kAsidePrefix = ".pelvor-aside-";
std::string aside_name(std::string_view name, std::span<const std::uint8_t> copied_digest);
// The name an aside name carries, when it is of that pattern.
std::optional<std::string> aside_carried_name(std::string_view aside);
// The name an aside name made for a photo named `name` carries (`name`, or cut short when long).
std::string aside_carried_form(std::string_view name);

// Where a move may have put the whole copy of a photo that it then set aside in `folder` (held
// open) under an aside name carrying `carried`: the paths of the files to look at. The trash
// answers from its batches' lists; beside these, the sweep looks only at the name carried in the
// aside's own folder. Installed once the program knows its folders (an empty one removes it).
using AsideCopies = std::function<std::vector<std::filesystem::path>(int folder, std::string_view carried)>;
void set_aside_copies(AsideCopies find);

// Renames `from` in `from_folder` to a visible name in `folder` beside `name` that nothing has:
// "IMG_1.jpg" itself when `first_plain` and it is free, else "IMG_1 (2).jpg", "IMG_1 (3).jpg" and
// on; answers the name taken.
FileResult<std::string> keep_beside(int from_folder, std::string_view from, int folder, std::string_view name,
                                    bool first_plain);

// Takes the writer's lock on a file just created under a temporary name; false when someone
// else has it, or when a sweep removed the name before the lock was taken (the writer starts
// again with another name then).
bool lock_new_temporary(int file);

// Whether the temporary `name` in `folder` is one whose writer is gone: of another process that
// is not running, and nobody holds its lock.
bool is_stale_temporary(int folder, std::string_view name);

// Removes the stale temporaries directly inside a folder (files; with `with_folders`, folders
// too, with everything in them). A photo set aside by a move that a kill cut off (aside_name) is
// deleted only when it holds the bytes its copy was made of and a whole copy of them is found
// where the move put it (see AsideCopies); any other goes back under the name it carries when
// that is free, else under a free name beside it: its bytes may be nowhere else. A folder given by
// its path is opened without following a link in its last component. Never fails: what cannot be
// removed stays for the next time. Two sweeps of one folder run one after the other; sweeps of
// other folders are not waited for. Answers false when a set-aside photo is left there under its
// hidden name (the disk refused it a visible one).
bool remove_stale_temporaries(int folder, bool with_folders = false);
bool remove_stale_temporaries(const std::filesystem::path& folder, bool with_folders = false);
// The same at most once per process and folder, for folders too large to list at every write.
void remove_stale_temporaries_once(const std::filesystem::path& folder);

// Calls `each(file)` for each stale temporary file directly inside `folder` that can be opened,
// held under its lock (no writer can be at work on it), then removes it, unless `each` answers
// false (it stays for the next time) or the name no longer holds the file read.
void take_stale_temporary_files(int folder, const std::function<bool(int file)>& each);

}  // namespace pelvor::util
