// The walk of a scan's roots: the photo files below them, each once, in depth-first pre-order.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "scan/file_stamp.hpp"

namespace pelvor::scan {

// Roots are walked one after another; within a root, a folder's entries come in the order the
// file system lists them and a subfolder is walked as soon as it is met. Links are never
// followed (a root that is a link to a folder is walked as that folder), photo-library bundles
// are not entered, unreadable folders are skipped, and names that are not valid UTF-8 are left
// out. A file reached twice (a root given twice, nested roots, another spelling or a link to a
// root) is kept only where it was first met. With `stamps`, each file's metadata is read as it is
// listed (through its folder's handle, which is cheaper than by its path) into the same places.
std::vector<std::filesystem::path> walk_roots(const std::vector<std::filesystem::path>& roots,
                                              std::vector<std::optional<FileStamp>>* stamps = nullptr);

}  // namespace pelvor::scan
