// The sweeps of stale temporaries that no command waits for: they run on a thread of their own,
// one after another, so that a folder on a network file system that has gone away holds up only
// the sweeps queued after it.
#pragma once

#include <filesystem>
#include <functional>

namespace pelvor::util {

// Queues the sweep of a folder (remove_stale_temporaries). Folders on network file systems are
// passed over.
void sweep_later(std::filesystem::path folder, bool with_folders = false);
// Waits until every sweep queued so far has ended.
void wait_for_sweeps();

// Queues other work of the same kind, in turn with the sweeps.
void post_sweep(std::function<void()> job);
// A sweep as the sweeping thread runs it: now, unless the folder is on a network file system.
// Answers false when a set-aside photo is left there under its hidden name.
bool sweep_if_local(const std::filesystem::path& folder, bool with_folders);
// Whether the folder lies on a network file system (NFS, SMB, FUSE and the like), where a sweep
// could wait for good: such folders are passed over. Told from the mount table, without a call on
// the folder (see MountTable).
bool on_network_file_system(const std::filesystem::path& folder);

}  // namespace pelvor::util
