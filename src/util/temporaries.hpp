// Names of the program's own temporary files, and the removal of those that a killed process
// left behind. A temporary name carries the writer's process id, so a file whose writer is gone
// can be told from one that another thread or process is still writing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelvor::util {

inline constexpr std::string_view kTemporaryPrefix = ".pelvor-tmp-";

// ".pelvor-tmp-<process id>-<16 random hexadecimal digits>": hidden, short, unique.
std::string temporary_name();
bool is_temporary_name(std::string_view name);
// One of ours whose process no longer runs.
bool is_stale_temporary(std::string_view name);

// Removes the stale temporaries directly inside a folder (files; with `with_folders`, folders
// too, with everything in them). Never fails: what cannot be removed stays for the next time.
void remove_stale_temporaries(int folder, bool with_folders = false);
void remove_stale_temporaries(const std::filesystem::path& folder, bool with_folders = false);
// The same at most once per process and folder, for folders too large to list at every write.
void remove_stale_temporaries_once(const std::filesystem::path& folder);

// The folders a process writes temporary files into besides the program's own (a project's
// folder, the folders of restored originals, the previews an import fills) are listed on disk
// before the first temporary file goes there, so that the next start can sweep what a killed
// process left in them. Each process keeps one list in `lists`, named like a temporary file of
// its own: once the process is gone its list is stale too. Without a folder set, nothing is
// listed.
void set_written_folder_lists(std::filesystem::path lists);
// Lists one folder (at most once per process); never fails: an unlisted folder is still swept
// by the next write there.
void remember_written_folder(const std::filesystem::path& folder);
// Removes the stale temporaries of every folder on a stale list in `lists`, then that list.
void sweep_written_folders(const std::filesystem::path& lists);

}  // namespace pelvor::util
