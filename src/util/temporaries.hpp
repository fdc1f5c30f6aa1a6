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

}  // namespace pelvor::util
