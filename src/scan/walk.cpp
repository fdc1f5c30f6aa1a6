#include "scan/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/path_text.hpp"
#include "scan/filters.hpp"
#include "util/file_faults.hpp"
#include "util/file_identity.hpp"
#include "util/system_error.hpp"

namespace pelvor::scan {

bool WalkRule::holds(const std::vector<Id>& ids, Id id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

WalkRule::WalkRule(const std::vector<std::filesystem::path>& kept_out,
                   const std::vector<std::filesystem::path>& let_in) {
    for (const auto& folder : kept_out) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            kept_out_.push_back({st.st_dev, st.st_ino});
    }
    // A let-in folder counts below a kept-out one only; the folders between are its way there.
    for (const auto& folder : let_in) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        std::vector<Id> way;
        for (auto above = folder.parent_path(); !above.empty(); above = above.parent_path()) {
            struct stat at {};
            if (::stat(above.c_str(), &at) != 0) break;
            way.push_back({at.st_dev, at.st_ino});
            if (holds(kept_out_, way.back())) {
                let_in_.push_back({st.st_dev, st.st_ino});
                passages_.insert(passages_.end(), way.begin(), way.end());
                break;
            }
            if (above == above.parent_path()) break;
        }
    }
}

WalkRule WalkRule::of(const platform::Folders& folders) {
    std::vector<std::filesystem::path> let_in;
    if (auto restore = platform::restore_folder(folders)) let_in.push_back(std::move(*restore));
    return WalkRule(platform::own_folders(folders), let_in);
}

WalkRule::Visit WalkRule::visit(const struct stat& folder, Visit above) const {
    const Id id{folder.st_dev, folder.st_ino};
    if (above == Visit::Skip) return Visit::Skip;
    if (holds(let_in_, id)) return Visit::Walk;
    const bool passage = holds(passages_, id);
    if (above == Visit::Through || holds(kept_out_, id)) return passage ? Visit::Through : Visit::Skip;
    return Visit::Walk;
}

WalkRule::Visit WalkRule::visit_root(int folder) const {
    if (kept_out_.empty()) return Visit::Walk;
    // The folder and those above it, up to the top, by their ".." entries.
    std::vector<struct stat> chain(1);
    if (::fstat(folder, &chain.back()) != 0) return Visit::Skip;
    for (int current = folder, up = -1;; current = up) {
        up = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (current != folder) ::close(current);
        struct stat above {};
        const bool read = up >= 0 && ::fstat(up, &above) == 0;
        if (!read || util::same_file(above, chain.back())) {
            if (up >= 0) ::close(up);
            break;
        }
        chain.push_back(above);
    }
    Visit visit = Visit::Walk;
    for (auto it = chain.rbegin(); it != chain.rend() && visit != Visit::Skip; ++it)
        visit = this->visit(*it, visit);
    return visit;
}

WalkRule::Visit WalkRule::visit_root(const std::filesystem::path& folder) const {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Visit::Skip;
    const auto visit = visit_root(fd);
    ::close(fd);
    return visit;
}

namespace {

// Folder handles kept open at once: those of the deepest folders of the walk. Going back up, each
// folder whose handle was closed is opened again as ".." of the folder just left (checked to be
// the same folder), so the walk holds a bounded number of handles at any depth.
constexpr std::size_t kOpenFolders = 32;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

enum class Kind { Folder, File };

struct Entry {
    std::string name;
    Kind kind;
    std::optional<FileStamp> stamp;  // files only, when asked for
    bool text = true;                // the name is valid UTF-8
};

// One folder of the walk: its name, its entries not walked yet (read whole when it is entered,
// in the order the file system lists them) and, while it may be needed, its handle.
struct Level {
    std::string name;
    std::size_t path_size = 0;  // the walk's path text before this folder's name was added
    struct stat seen {};        // the folder as it was entered, to know it again when reopened
    std::vector<Entry> entries;
    std::size_t next = 0;
    std::size_t folders_left = 0;
    WalkRule::Visit visit = WalkRule::Visit::Walk;
    bool text = true;  // the names from the root down to this folder are all valid UTF-8
    Fd fd;
};

bool out_of_handles(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }
bool no_permission(int error) { return error == EACCES || error == EPERM; }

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

struct Walked {
    std::string path;
    std::string canonical;
    std::optional<FileStamp> stamp;
    std::optional<Unlisted> unlisted;  // met, but not listed as a photo
};

class RootWalk {
public:
    RootWalk(std::vector<Walked>& out, const WalkRule& rule, bool with_stamps, bool with_forms,
             bool with_unlisted)
        : out_(out),
          rule_(rule),
          with_stamps_(with_stamps),
          with_forms_(with_forms),
          with_unlisted_(with_unlisted) {}

    // Walks the root into `out`; a folder that cannot be opened for want of handles or memory is
    // an error, any other folder that cannot be read is skipped.
    std::expected<void, std::string> walk(const std::filesystem::path& root) {
        path_ = root.native();
        if (with_forms_) root_canonical_ = canonical_of(root);
        root_size_ = path_.size();
        const int refused = util::file_fault(util::FileStep::Open, root);
        Fd fd(refused ? -1 : ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) {
            const int error = refused ? refused : errno;
            if (out_of_handles(error)) return std::unexpected(util::system_error_text(error));
            if (no_permission(error)) note({}, std::nullopt, Unlisted::FolderNoPermission);
            return {};
        }
        if (auto entered = enter(std::move(fd), std::string(), root_size_, std::nullopt); !entered)
            return entered;
        while (!stack_.empty()) {
            Level& level = stack_.back();
            if (level.next == level.entries.size()) {
                if (auto left = leave(); !left) return left;
                continue;
            }
            Entry& e = level.entries[level.next++];
            if (e.kind == Kind::File) {
                // A photo whose name is not text is named to the user, never listed.
                const bool text = e.text && level.text;
                note(e.name, e.stamp, text ? std::nullopt : std::optional(Unlisted::NameNotText));
                continue;
            }
            --level.folders_left;
            if (auto descended = descend(e.name, e.text); !descended) return descended;
        }
        return {};
    }

private:
    std::string joined(std::string_view name) const {
        std::string p = path_;
        if (p.empty() || p.back() != '/') p += '/';
        p += name;
        return p;
    }

    // The file or folder `name` of the deepest folder (the folder itself when empty), found as a
    // photo or, with `unlisted`, met and passed over for that reason.
    void note(std::string_view name, const std::optional<FileStamp>& stamp,
              std::optional<Unlisted> unlisted) {
        if (unlisted && !with_unlisted_) return;
        std::string listed = name.empty() ? path_ : joined(name);
        std::string canonical;
        if (with_forms_ && root_canonical_.empty()) canonical = comparable(listed);
        if (with_forms_ && !root_canonical_.empty()) {
            // The root's canonical form, then the folders below it and the name as listed.
            canonical = root_canonical_;
            std::string_view below(path_);
            below.remove_prefix(root_size_);
            while (!below.empty() && below.front() == '/') below.remove_prefix(1);
            for (const std::string_view part : {below, name}) {
                if (part.empty()) continue;
                if (canonical.back() != '/') canonical += '/';
                canonical += part;
            }
        }
        out_.push_back({std::move(listed), std::move(canonical), stamp, unlisted});
    }

    // Reads the whole listing of the folder open as `fd` and makes it the deepest level; `above`:
    // what the walk does in the folder it was met in (none for a root).
    std::expected<void, std::string> enter(Fd fd, std::string name, std::size_t path_size,
                                           std::optional<WalkRule::Visit> above, bool text = true) {
        Level level;
        level.name = std::move(name);
        level.path_size = path_size;
        level.text = text;
        struct stat st {};
        level.visit = ::fstat(fd.get(), &st) != 0 ? WalkRule::Visit::Skip
                      : above                     ? rule_.visit(st, *above)
                                                  : rule_.visit_root(fd.get());
        // A folder passed over leaves the walk's path as it was.
        if (level.visit == WalkRule::Visit::Skip) {
            path_.resize(path_size);
            return {};
        }
        level.seen = st;
        const int listing_fd = ::dup(fd.get());
        if (listing_fd < 0) {
            if (out_of_handles(errno)) return std::unexpected(util::system_error_text(errno));
            return {};
        }
        DIR* dir = ::fdopendir(listing_fd);
        if (!dir) {
            const int error = errno;
            ::close(listing_fd);
            if (out_of_handles(error)) return std::unexpected(util::system_error_text(error));
            return {};
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
        for (;;) {
            errno = 0;
            const dirent* d = ::readdir(dir);
            if (!d) break;  // the end of the listing, or a listing error: what was read is walked
            const std::string_view entry_name(d->d_name);
            if (entry_name == "." || entry_name == "..") continue;
            // A name that is not UTF-8 cannot be carried as text without naming another file: what
            // it names is only told of, and only looked at when that is asked for.
            const bool text = platform::is_valid_utf8(entry_name);
            if (!text && !with_unlisted_) continue;
            std::optional<Kind> kind;
            switch (d->d_type) {
                case DT_DIR:
                    kind = Kind::Folder;
                    break;
                case DT_REG:
                    kind = Kind::File;
                    break;
                case DT_UNKNOWN: {
                    struct stat est {};
                    if (::fstatat(fd.get(), d->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0) break;
                    if (S_ISDIR(est.st_mode)) kind = Kind::Folder;
                    if (S_ISREG(est.st_mode)) kind = Kind::File;
                    break;
                }
                // Links are not followed; devices, pipes and sockets are no photos and could block a read.
                default:
                    break;
            }
            // On the way through a folder of the program's own, only its folders are looked at.
            if (!kind || (*kind == Kind::File && level.visit == WalkRule::Visit::Through)) continue;
            // The filters look at the last component only: the name serves.
            if (*kind == Kind::Folder ? is_photo_library_bundle(entry_name) : !is_supported_image(entry_name))
                continue;
            Entry e{std::string(entry_name), *kind, std::nullopt, text};
            if (*kind == Kind::Folder) {
                ++level.folders_left;
            } else if (with_stamps_ && text && level.text) {
                struct stat fst {};
                if (::fstatat(fd.get(), d->d_name, &fst, 0) == 0) e.stamp = stamp_of(fst);
            }
            level.entries.push_back(std::move(e));
        }
        level.fd = std::move(fd);
        stack_.push_back(std::move(level));
        // Only the deepest folders keep their handles open.
        if (stack_.size() > kOpenFolders) stack_[stack_.size() - 1 - kOpenFolders].fd.reset();
        return {};
    }

    // Enters the subfolder `name` of the deepest folder; `text`: whether that name is valid UTF-8.
    std::expected<void, std::string> descend(const std::string& name, bool text) {
        Level& parent = stack_.back();
        if (!parent.fd) {
            if (auto reopened = reopen(stack_.size() - 1); !reopened) return reopened;
            if (!parent.fd) return {};  // the folder is gone or was replaced: its other subfolders too
        }
        // The file layer's seam lets tests play a folder that cannot be read, also as root.
        // (Through the folder's handle: the path is only worked out when a test's hook is there,
        // so a deep walk does not pay for its own depth at every level.)
        const int refused = util::file_fault_at(util::FileStep::Open, parent.fd.get(), name);
        Fd fd(refused
                  ? -1
                  : ::openat(parent.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            const int error = refused ? refused : errno;
            if (out_of_handles(error)) return std::unexpected(util::system_error_text(error));
            // A folder the user may not open is told of, unless the walk would not enter it.
            if (no_permission(error) && with_unlisted_) {
                struct stat st {};
                if (::fstatat(parent.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    rule_.visit(st, parent.visit) != WalkRule::Visit::Skip)
                    note(name, std::nullopt, Unlisted::FolderNoPermission);
            }
            return {};
        }
        const std::size_t path_size = path_.size();
        if (path_.empty() || path_.back() != '/') path_ += '/';
        path_ += name;
        return enter(std::move(fd), name, path_size, parent.visit, parent.text && text);
    }

    std::expected<void, std::string> leave() {
        Level done = std::move(stack_.back());
        stack_.pop_back();
        path_.resize(done.path_size);
        if (stack_.empty() || stack_.back().fd || !done.fd) return {};
        // The handle of the folder above was closed: open it again from the folder just left, if
        // that is still where it was.
        Level& above = stack_.back();
        Fd fd(::openat(done.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            if (out_of_handles(errno)) return std::unexpected(util::system_error_text(errno));
            return {};
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) == 0 && util::same_file(st, above.seen)) above.fd = std::move(fd);
        return {};
    }

    // Opens the handle of level k again from the nearest open level above it, name by name,
    // each folder checked to be the one walked before.
    std::expected<void, std::string> reopen(std::size_t k) {
        std::size_t open = k;
        while (open > 0 && !stack_[open].fd) --open;
        if (!stack_[open].fd) return {};
        for (std::size_t i = open + 1; i <= k; ++i) {
            Fd fd(::openat(stack_[i - 1].fd.get(), stack_[i].name.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd) {
                if (out_of_handles(errno)) return std::unexpected(util::system_error_text(errno));
                return {};
            }
            struct stat st {};
            if (::fstat(fd.get(), &st) != 0 || !util::same_file(st, stack_[i].seen)) return {};
            stack_[i].fd = std::move(fd);
        }
        for (std::size_t i = open + 1; i < k; ++i) stack_[i].fd.reset();
        return {};
    }

    std::vector<Walked>& out_;
    const WalkRule& rule_;
    const bool with_stamps_;
    const bool with_forms_;
    const bool with_unlisted_;
    std::vector<Level> stack_;
    std::string path_;  // the path text of the deepest folder, as listed
    std::size_t root_size_ = 0;
    std::string root_canonical_;
};

}  // namespace

std::expected<std::vector<std::string>, std::string> walk_photo_files(
    const std::vector<std::filesystem::path>& roots, const WalkRule& rule,
    std::vector<std::optional<FileStamp>>* stamps, std::vector<UnlistedEntry>* unlisted) {
    std::vector<std::string> found;
    std::unordered_set<std::string> seen;
    std::vector<Walked> walked;
    // One root cannot list a file twice (links are not followed): only several need the forms.
    const bool with_forms = roots.size() > 1;
    for (const auto& root : roots) {
        walked.clear();
        RootWalk walk(walked, rule, stamps != nullptr, with_forms, unlisted != nullptr);
        if (auto done = walk.walk(root); !done) return std::unexpected(done.error());
        if (found.empty() && !with_forms) {
            found.reserve(walked.size());
            if (stamps) stamps->reserve(walked.size());
        }
        for (auto& w : walked) {
            if (with_forms && !seen.insert(std::move(w.canonical)).second) continue;
            if (w.unlisted) {
                unlisted->push_back({platform::utf8_lossy(w.path), *w.unlisted});
                continue;
            }
            found.push_back(std::move(w.path));
            if (stamps) stamps->push_back(w.stamp);
        }
    }
    return found;
}

std::expected<std::vector<std::filesystem::path>, std::string> walk_roots(
    const std::vector<std::filesystem::path>& roots, const WalkRule& rule,
    std::vector<std::optional<FileStamp>>* stamps, std::vector<UnlistedEntry>* unlisted) {
    auto walked = walk_photo_files(roots, rule, stamps, unlisted);
    if (!walked) return std::unexpected(walked.error());
    std::vector<std::filesystem::path> found;
    found.reserve(walked->size());
    for (auto& path : *walked) found.emplace_back(std::move(path));
    return found;
}

}  // namespace pelvor::scan
