// Names of the program's own temporary files, and the removal of those that a killed process
// left behind. A temporary file is live while its writer holds a lock on it (from its creation
// until it takes its final name, StagedFile) or while the process its name carries still runs:
// the lock holds across PID namespaces, where a process id names another process or none.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace pelvor::util {

inline constexpr std::string_view kTemporaryPrefix = ".pelvor-tmp-";

// ".pelvor-tmp-<process id>-<16 random hexadecimal digits>": hidden, short, unique.
std::string temporary_name();
// Exactly that pattern, and nothing else that starts alike.
bool is_temporary_name(std::string_view name);

// Takes the writer's lock on a file just created under a temporary name; false when someone
// else has it, or when a sweep removed the name before the lock was taken (the writer starts
// again with another name then).
bool lock_new_temporary(int file);

// Whether the temporary `name` in `folder` is one whose writer is gone: of another process that
// is not running, and nobody holds its lock.
bool is_stale_temporary(int folder, std::string_view name);

// Removes the stale temporaries directly inside a folder (files; with `with_folders`, folders
// too, with everything in them). A folder given by its path is opened without following a link
// in its last component. Never fails: what cannot be removed stays for the next time. Two
// sweeps of one folder run one after the other; sweeps of other folders are not waited for.
void remove_stale_temporaries(int folder, bool with_folders = false);
void remove_stale_temporaries(const std::filesystem::path& folder, bool with_folders = false);
// The same at most once per process and folder, for folders too large to list at every write.
void remove_stale_temporaries_once(const std::filesystem::path& folder);

// Sweeps on a thread of their own, one after another, so that no command ever waits for them:
// a folder on a network file system that has gone away holds up only the sweeps queued after it.
// Folders on network file systems are passed over.
void sweep_later(std::filesystem::path folder, bool with_folders = false);
// Waits until every sweep queued so far has ended.
void wait_for_sweeps();

// The folders a process writes temporary files into besides the program's own (a project's
// folder, the folders of restored originals, the previews an import fills, a photo's folder
// when a move crosses file systems) are listed on disk before the first temporary file goes
// there, so that the next start can sweep what a killed process left in them. Each process
// keeps one list in `lists`, named and locked like a temporary file of its own, while any of its
// writes there may be under way; once they are settled the list goes. Without a folder set,
// nothing is listed.
void set_written_folder_lists(std::filesystem::path lists);

// Keeps a folder on this process's list while it lives; the list goes with the last one.
class WrittenFolder {
public:
    WrittenFolder() = default;
    WrittenFolder(WrittenFolder&& other) noexcept : listed_(std::exchange(other.listed_, false)) {}
    WrittenFolder& operator=(WrittenFolder&& other) noexcept;
    ~WrittenFolder();

private:
    friend WrittenFolder remember_written_folder(const std::filesystem::path& folder);
    explicit WrittenFolder(bool listed) : listed_(listed) {}
    bool listed_ = false;
};

// Lists one folder (once per list); never fails: an unlisted folder is still swept by the next
// write there.
[[nodiscard]] WrittenFolder remember_written_folder(const std::filesystem::path& folder);

// Queues, on the sweeping thread, the sweep of every folder on a list in `lists` whose process
// is gone, then the removal of that list.
void sweep_written_folders_later(std::filesystem::path lists);

}  // namespace pelvor::util
