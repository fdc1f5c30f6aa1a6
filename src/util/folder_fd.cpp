/*
 * Opens, creates and flushes folders for the file layer. open_folder opens a folder by path.
 * open_folder_below walks a relative path one name at a time with openat, each step inside the
 * folder the last step opened, and can create missing folders on the way. make_folders finds the
 * deepest existing ancestor and makes the rest top-down through make_folder; sync_folder flushes a
 * folder's names. Before each system call the file_fault seam is asked first, and a nonzero answer
 * is returned as the error without making the call.
 */
#include "util/folder_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "util/file_faults.hpp"

namespace pelvor::util {

FileResult<UniqueFd> open_folder(const std::filesystem::path& folder) {
    if (const int e = file_fault(FileStep::Open, folder)) return file_error(e);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_file_error();
    return UniqueFd(fd);
}

FileResult<UniqueFd> open_folder_below(int base, std::string_view relative, bool create) {
    // Working on a duplicate leaves base with the caller while the result owns its own descriptor;
    // an empty relative skips the loop and returns that duplicate.
    const int first = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    if (first < 0) return last_file_error();
    UniqueFd current(first);
    std::size_t start = 0;
    while (start < relative.size()) {
        // Splitting on '/': "a/b" gives "a" then "b"; a trailing slash just ends the loop after
        // the last name.
        std::size_t slash = relative.find('/', start);
        if (slash == std::string_view::npos) slash = relative.size();
        const std::string name(relative.substr(start, slash - start));
        start = slash + 1;
        // An empty name (from a leading or doubled slash), "." and ".." are refused, which keeps
        // every step below base.
        if (name.empty() || name == "." || name == "..") return file_error(EINVAL);
        if (const int e = file_fault_at(FileStep::Open, current.get(), name)) return file_error(e);
        // O_NOFOLLOW makes a link standing where a folder is expected fail the open instead of
        // being followed.
        int next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Only a missing name leads to creation; any other open error is returned below.
        if (next < 0 && errno == ENOENT && create) {
            if (const int e = file_fault_at(FileStep::MakeFolder, current.get(), name)) return file_error(e);
            // EEXIST means another maker got there first; the reopen below then decides, failing
            // if the name is not a folder.
            if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
                return last_file_error();
            next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) return last_file_error();
        current = UniqueFd(next);
    }
    return current;
}

FileResult<void> make_folder(const std::filesystem::path& folder) {
    if (const int e = file_fault(FileStep::MakeFolder, folder)) return file_error(e);
    // The mode is narrowed by the process umask, as for any mkdir.
    if (::mkdir(folder.c_str(), 0777) != 0) return last_file_error();
    return {};
}

FileResult<void> make_folders(const std::filesystem::path& folder) {
    // Find the deepest part that exists, then make the rest from the top down.
    std::vector<std::filesystem::path> missing;
    std::filesystem::path at = folder;
    while (!at.empty()) {
        struct stat st {};
        // stat follows links, so a link to a folder counts as an existing folder. Example: for
        // /a/b/c with only /a present, missing holds /a/b/c then /a/b, and the loop below makes
        // /a/b before /a/b/c.
        if (::stat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return file_error(ENOTDIR);
            break;
        }
        if (errno != ENOENT) return last_file_error();
        missing.push_back(at);
        const auto parent = at.parent_path();
        // The root is its own parent, which ends the climb; a relative path ends at the empty path
        // instead.
        if (parent == at) break;
        at = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Another thread may make the same folder meanwhile.
        if (auto made = make_folder(*it); !made && made.error().value() != EEXIST) return made;
    }
    return {};
}

FileResult<void> sync_folder(int folder) {
    if (const int e = file_fault_at(FileStep::Flush, folder, "")) return file_error(e);
    // EINVAL is what fsync gives on a file system that cannot flush folders, so it counts as done.
    if (::fsync(folder) == 0 || errno == EINVAL) return {};
    return last_file_error();
}

FileResult<void> sync_folder(const std::filesystem::path& folder) {
    auto fd = open_folder(folder);
    if (!fd) return std::unexpected(fd.error());
    return sync_folder(fd->get());
}

}  // namespace pelvor::util
