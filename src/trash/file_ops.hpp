// The file operations of the trash: the one move that trashes a file and puts it back, and the
// removal of a batch folder.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <system_error>

namespace pelvor::trash {

// What a move does when a file already stands at the target.
enum class AtTarget { replace, keep };

// Renames `from` to `to`; when the rename fails for any reason (another file system, for one),
// copies the bytes, mode and times to a temporary file beside the target, puts it in place and
// deletes the source. The target is never left half written. With AtTarget::keep an existing
// target is never replaced and the move fails with EEXIST. After a failed copy the source stays;
// after a failed deletion of the source the complete copy at the target stays.
std::expected<void, std::error_code> move_file(const std::filesystem::path& from,
                                               const std::filesystem::path& to,
                                               AtTarget at_target = AtTarget::replace);

// Removes a folder and everything in it without following any link: a link met inside is
// removed as a link, and a `folder` that is itself a link loses only the link.
std::expected<void, std::error_code> remove_tree(const std::filesystem::path& folder);

// Test seam: the hook is asked before each operation and a non-zero answer makes that operation
// fail with this errno value. Unset in the program.
enum class FileOp { rename, copy, delete_source, write_manifest, remove_folder };
using FaultHook = std::function<int(FileOp, const std::filesystem::path&)>;
void set_fault_hook(FaultHook hook);
int injected_fault(FileOp op, const std::filesystem::path& path);

}  // namespace pelvor::trash
