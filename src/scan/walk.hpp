// The walk of a scan's roots: the photo files below them, each once, in depth-first pre-order.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "scan/file_stamp.hpp"

namespace pelvor::scan {

// Which folders a walk of the user's folders lists: none of the program's own (`kept_out`), where
// nothing is one of the user's photos, except the folders of `let_in` below them (the restore
// folder of imports, whose originals are the user's). A kept-out folder with a let-in folder below
// it is only passed through on the way there. Folders are known by identity, so that no spelling
// of a path and no link gets past.
class WalkRule {
public:
    WalkRule() = default;  // every folder is walked
    WalkRule(const std::vector<std::filesystem::path>& kept_out,
             const std::vector<std::filesystem::path>& let_in);
    // The program's own folders of these per-user folders, and its restore folder.
    static WalkRule of(const platform::Folders& folders);

    enum class Visit {
        Walk,     // its photos are listed, its subfolders visited
        Through,  // only the subfolders on the way to a let-in folder are visited
        Skip,     // not entered
    };
    // The rule: what a walk does with `folder` (its status), met in a folder it did `above` in.
    Visit visit(const struct stat& folder, Visit above) const;
    // The same for a folder met first (a root), from the folders above it.
    Visit visit_root(const std::filesystem::path& folder) const;
    Visit visit_root(int folder) const;

private:
    struct Id {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Id&) const = default;
    };
    static bool holds(const std::vector<Id>& ids, Id id);
    std::vector<Id> kept_out_;
    std::vector<Id> let_in_;
    std::vector<Id> passages_;  // kept-out folders, and those below them, that lead to a let-in one
};

// What a walk met and could not list, and why. Shown to the user by its path text (each part that
// is not valid UTF-8 replaced by U+FFFD), which names no file to act on.
enum class Unlisted : std::uint8_t {
    FolderNoPermission,  // a folder the walk may not open: nothing below it is looked at
    NameNotText,         // a photo whose name, or a folder's name above it, is not valid UTF-8
};

struct UnlistedEntry {
    std::string path;
    Unlisted reason;
    bool operator==(const UnlistedEntry&) const = default;
};

// Roots are walked one after another; within a root, a folder's entries come in the order the
// file system lists them and a subfolder is walked as soon as it is met. Links are never
// followed (a root that is a link to a folder is walked as that folder), photo-library bundles
// are not entered, and folders that cannot be read are skipped. A name that is not valid UTF-8
// cannot be carried as text without naming another file: such photos, and those below such a
// folder, are left out. With `unlisted`, the photos left out for their names and the folders that
// could not be opened for want of permission are noted there, each once, in walk order. `rule` says which
// folders are walked, however they are reached (a root inside a skipped folder lists nothing). A file reached
// twice (a root given twice, nested roots, another spelling or a link to a root) is kept only where it was
// first met. With `stamps`, each file's metadata is read as it is listed (through its folder's handle, which
// is cheaper than by its path) into the same places. Memory grows with the depth and the files found, and a
// bounded number of folders is open at once; a folder that cannot be opened for want of file handles or
// memory ends the walk with the system's error text rather than being passed over.
std::expected<std::vector<std::filesystem::path>, std::string> walk_roots(
    const std::vector<std::filesystem::path>& roots, const WalkRule& rule,
    std::vector<std::optional<FileStamp>>* stamps = nullptr, std::vector<UnlistedEntry>* unlisted = nullptr);
// The same as path strings: a scan's hundred thousand files are not each split into components.
std::expected<std::vector<std::string>, std::string> walk_photo_files(
    const std::vector<std::filesystem::path>& roots, const WalkRule& rule,
    std::vector<std::optional<FileStamp>>* stamps = nullptr, std::vector<UnlistedEntry>* unlisted = nullptr);

}  // namespace pelvor::scan
