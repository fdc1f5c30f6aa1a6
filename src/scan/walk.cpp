#include "scan/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/path_text.hpp"
#include "scan/filters.hpp"

namespace pelvor::scan {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// One open folder of the walk, with its path as listed and its canonical form.
struct Level {
    DirHandle dir;
    std::filesystem::path path;
    std::string canonical;  // empty when it could not be had
};

std::string join(const std::string& dir, const char* name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string canonical_of(const std::filesystem::path& p) {
    char* resolved = ::realpath(p.c_str(), nullptr);
    if (!resolved) return {};
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// A path as listed, compared component by component: repeated separators count once.
std::string comparable(const std::string& listed) {
    std::string out;
    out.reserve(listed.size());
    for (char c : listed)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

enum class Kind { Folder, File, Skip };

Kind kind_of(const Level& level, const dirent* e) {
    switch (e->d_type) {
        case DT_DIR: return Kind::Folder;
        case DT_REG: return Kind::File;
        case DT_UNKNOWN: break;
        // Links are not followed; devices, pipes and sockets are no photos and could block a read.
        default: return Kind::Skip;
    }
    struct stat st {};
    if (::fstatat(::dirfd(level.dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Skip;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    if (S_ISREG(st.st_mode)) return Kind::File;
    return Kind::Skip;
}

struct Walked {
    std::filesystem::path path;
    std::string canonical;
    std::optional<FileStamp> stamp;
};

// Walks one root into `out`, each file with its canonical form.
void walk_root(const std::filesystem::path& root, std::vector<Walked>& out, bool with_stamps, bool with_forms) {
    std::vector<Level> stack;
    if (DIR* d = ::opendir(root.c_str())) stack.push_back({DirHandle(d), root, with_forms ? canonical_of(root) : ""});
    while (!stack.empty()) {
        Level& level = stack.back();
        errno = 0;
        const dirent* e = ::readdir(level.dir.get());
        if (!e) {
            stack.pop_back();  // the end of the listing, or a listing error: go on with the rest
            continue;
        }
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        // A name that is not UTF-8 cannot be carried as text without naming another file.
        if (!platform::is_valid_utf8(name)) continue;
        const Kind kind = kind_of(level, e);
        if (kind == Kind::Skip) continue;
        // The filters look at the last component only: the name serves.
        if (kind == Kind::Folder ? is_photo_library_bundle(name) : !is_supported_image(name)) continue;
        std::string listed = join(level.path.native(), e->d_name);
        std::string canonical = level.canonical.empty() ? std::string() : join(level.canonical, e->d_name);
        if (kind == Kind::Folder) {
            const int fd = ::openat(::dirfd(level.dir.get()), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            DIR* d = ::fdopendir(fd);
            if (!d) {
                ::close(fd);
                continue;
            }
            stack.push_back({DirHandle(d), std::filesystem::path(std::move(listed)), std::move(canonical)});
            continue;
        }
        std::optional<FileStamp> stamp;
        if (with_stamps) {
            struct stat st {};
            if (::fstatat(::dirfd(level.dir.get()), e->d_name, &st, 0) == 0) stamp = stamp_of(st);
        }
        if (with_forms && canonical.empty()) canonical = comparable(listed);
        out.push_back({std::filesystem::path(std::move(listed)), std::move(canonical), stamp});
    }
}

}  // namespace

std::vector<std::filesystem::path> walk_roots(const std::vector<std::filesystem::path>& roots,
                                              std::vector<std::optional<FileStamp>>* stamps) {
    std::vector<std::filesystem::path> found;
    std::unordered_set<std::string> seen;
    std::vector<Walked> walked;
    // One root cannot list a file twice (links are not followed): only several need the forms.
    const bool with_forms = roots.size() > 1;
    for (const auto& root : roots) {
        walked.clear();
        walk_root(root, walked, stamps != nullptr, with_forms);
        for (auto& w : walked) {
            if (with_forms && !seen.insert(std::move(w.canonical)).second) continue;
            found.push_back(std::move(w.path));
            if (stamps) stamps->push_back(w.stamp);
        }
    }
    return found;
}

}  // namespace pelvor::scan
