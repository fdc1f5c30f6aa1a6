// The file layer's single steps: whole-file reads, removal of files and folder trees, renames that
// never replace a file, and the comparison of two files' bytes. Every step goes through the
// seam of file_faults.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "util/file_result.hpp"

namespace pelvor::util {

inline constexpr std::uint64_t kAnySize = std::numeric_limits<std::uint64_t>::max();

// A whole file read into memory. A file of more than `max_bytes` fails with EFBIG, without its
// bytes being read (it counts as unreadable): the program's own files have a size that no file
// it wrote ever reaches, and one grown past it is damaged.
FileResult<std::string> read_file(const std::filesystem::path& file, std::uint64_t max_bytes = kAnySize);
// The same for `name` in a folder held open; a link there is not followed (ELOOP).
FileResult<std::string> read_file_at(int folder, std::string_view name, std::uint64_t max_bytes = kAnySize);

// Removes one name (a link is removed as a link).
FileResult<void> remove_file(const std::filesystem::path& file);
FileResult<void> remove_file_at(int folder, std::string_view name);
// Removes an empty folder.
FileResult<void> remove_folder(const std::filesystem::path& folder);

// Removes a folder and everything in it without following any link: a link met inside is
// removed as a link, and a `folder` that is itself a link loses only the link.
FileResult<void> remove_tree(const std::filesystem::path& folder);
FileResult<void> remove_tree_at(int parent, std::string_view name);

// Renames without ever replacing what stands at the target: fails with EEXIST then. File
// systems without a no-replace rename get a hard link and an unlink, and those without hard
// links a check right before a plain rename.
FileResult<void> rename_keeping_target(const std::filesystem::path& from, const std::filesystem::path& to);
FileResult<void> rename_keeping_target_at(int from_folder, std::string_view from, int to_folder,
                                          std::string_view to);
// Renames, replacing a file at the target.
FileResult<void> rename_replacing_at(int from_folder, std::string_view from, int to_folder,
                                     std::string_view to);

// Whether anything (a file, a folder, a link, even a dangling one) has this name.
FileResult<bool> name_exists(const std::filesystem::path& path);

// Whether two files hold the same bytes (one file under two names does).
FileResult<bool> same_content(const std::filesystem::path& a, const std::filesystem::path& b);
// The same with `a` a name in a folder held open (a link there is not followed).
FileResult<bool> same_content(int folder_a, std::string_view a, const std::filesystem::path& b);

}  // namespace pelvor::util
