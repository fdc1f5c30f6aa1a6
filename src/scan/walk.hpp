// The walk of a scan's roots: the photo files below them, each once, in depth-first pre-order.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scan/file_stamp.hpp"

namespace pelvor::scan {

// Roots are walked one after another; within a root, a folder's entries come in the order the
// file system lists them and a subfolder is walked as soon as it is met. Links are never
// followed (a root that is a link to a folder is walked as that folder), photo-library bundles
// are not entered, unreadable folders are skipped, and names that are not valid UTF-8 are left
// out. The folders of `kept_out` (the program's own) are never entered, however they are reached,
// and a root inside one of them lists nothing. A file reached twice (a root given twice, nested
// roots, another spelling or a link to a root) is kept only where it was first met. With
// `stamps`, each file's metadata is read as it is listed (through its folder's handle, which is
// cheaper than by its path) into the same places.
// Memory grows with the depth and the files found, and a bounded number of folders is open at
// once; a folder that cannot be opened for want of file handles or memory ends the walk with the
// system's error text rather than being passed over.
std::expected<std::vector<std::filesystem::path>, std::string> walk_roots(
    const std::vector<std::filesystem::path>& roots, const std::vector<std::filesystem::path>& kept_out,
    std::vector<std::optional<FileStamp>>* stamps = nullptr);
// The same as path strings: a scan's hundred thousand files are not each split into components.
std::expected<std::vector<std::string>, std::string> walk_photo_files(
    const std::vector<std::filesystem::path>& roots, const std::vector<std::filesystem::path>& kept_out,
    std::vector<std::optional<FileStamp>>* stamps = nullptr);

}  // namespace pelvor::scan
