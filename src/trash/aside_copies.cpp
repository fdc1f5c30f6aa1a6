#include "trash/aside_copies.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "trash/trash_folder.hpp"
#include "util/mount_table.hpp"

namespace pelvor::trash {
namespace fs = std::filesystem;
namespace {

// The path of a folder held open, as the kernel names it (links resolved), without a call on it.
fs::path path_of(int folder) {
    char buffer[4096];
    const auto link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) return {};
    return fs::path(std::string(buffer, static_cast<std::size_t>(n)));
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `parent`, a photo's folder as its entry names it, is the folder held open (`held`, at
// `where`): by its text, or, when the texts differ (a link on the way), by identity unless it
// lies on a share.
bool is_folder(const fs::path& parent, const fs::path& where, const struct stat& held,
               const util::MountTable& mounts) {
    if (parent.lexically_normal() == where) return true;
    if (mounts.on_network(parent)) return false;
    struct stat st {};
    return ::stat(parent.c_str(), &st) == 0 && same_file(st, held);
}

}  // namespace

util::AsideCopies aside_copies_in(fs::path trash) {
    return [trash = std::move(trash)](int folder, std::string_view carried) {
        std::vector<fs::path> places;
        const auto trash_fd = open_trash_folder(trash);
        struct stat trash_st {};
        struct stat held {};
        struct stat above {};
        if (!trash_fd || ::fstat(trash_fd->get(), &trash_st) != 0 || ::fstat(folder, &held) != 0)
            return places;
        const auto mounts = util::MountTable::read();
        // A batch folder: a put-back copied its photo to the place its entry names.
        if (::fstatat(folder, "..", &above, 0) == 0 && same_file(above, trash_st)) {
            for (const auto& entry : read_manifest_file(folder).value_or(std::vector<ManifestEntry>()))
                if (!entry_problem(entry) && util::aside_carried_form(entry.stored) == carried &&
                    !mounts.on_network(entry.original))
                    places.emplace_back(entry.original);
            return places;
        }
        // A photo's folder: a trashing copied the photo into the batch whose entry names it.
        const auto where = path_of(folder);
        if (where.empty()) return places;
        for (const auto& name : names_in_folder(trash_fd->get()).value_or(std::vector<std::string>())) {
            // A batch on its way out of the trash keeps no copy.
            if (util::is_temporary_name(name)) continue;
            const auto batch = open_batch_folder(trash_fd->get(), name);
            if (!batch) continue;
            for (const auto& entry :
                 read_manifest_file(batch->get()).value_or(std::vector<ManifestEntry>())) {
                const fs::path original(entry.original);
                if (entry_problem(entry) ||
                    util::aside_carried_form(original.filename().native()) != carried ||
                    !is_folder(original.parent_path(), where, held, mounts))
                    continue;
                places.push_back(trash / name / entry.stored);
            }
        }
        return places;
    };
}

}  // namespace pelvor::trash
