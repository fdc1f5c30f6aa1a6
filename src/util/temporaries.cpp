#include "util/temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "util/file_ops.hpp"
#include "util/sha256.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::util {
namespace {

constexpr std::size_t kRandomDigits = 16;
constexpr std::size_t kMostProcessIdDigits = 10;

// The process id a temporary name carries, when the name is exactly of our pattern.
std::optional<long> temporary_owner(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix)) return std::nullopt;
    name.remove_prefix(kTemporaryPrefix.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > kMostProcessIdDigits || name[0] == '0')
        return std::nullopt;
    const auto random = name.substr(dash + 1);
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (random.size() != kRandomDigits || !std::all_of(random.begin(), random.end(), hex))
        return std::nullopt;
    long owner = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, owner);
    if (ec != std::errc() || end != name.data() + dash) return std::nullopt;
    return owner;
}

bool lower_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A name longer than this is carried cut short in an aside name, which must stay within the
// longest name a folder takes (255 bytes on most file systems).
constexpr std::size_t kLongestCarriedName = 128;
constexpr std::size_t kLongestKeptExtension = 16;
constexpr std::size_t kAsideDigestDigits = 16;

// What an aside name is made of: the name it carries, the digest's digits and its process id.
struct AsideParts {
    std::string_view name;
    std::string_view digest;
    long owner = 0;
};

std::optional<AsideParts> aside_parts(std::string_view name) {
    if (!name.starts_with(kAsidePrefix)) return std::nullopt;
    name.remove_prefix(kAsidePrefix.size());
    // From the end: "-<random>", "-<process id>", "-<digest>"; the rest is the carried name.
    const auto last_field = [&](std::string_view& rest) -> std::optional<std::string_view> {
        const auto dash = rest.rfind('-');
        if (dash == std::string_view::npos) return std::nullopt;
        const auto field = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        return field;
    };
    const auto random = last_field(name);
    const auto owner_text = last_field(name);
    const auto digest = last_field(name);
    if (!random || !owner_text || !digest || random->size() != kRandomDigits || !lower_hex(*random) ||
        digest->size() != kAsideDigestDigits || !lower_hex(*digest) || owner_text->empty() ||
        owner_text->size() > kMostProcessIdDigits || owner_text->front() == '0' || name.empty() ||
        name.find('/') != std::string_view::npos)
        return std::nullopt;
    long owner = 0;
    const auto [end, ec] =
        std::from_chars(owner_text->data(), owner_text->data() + owner_text->size(), owner);
    if (ec != std::errc() || end != owner_text->data() + owner_text->size()) return std::nullopt;
    return AsideParts{name, *digest, owner};
}

// The process id a temporary or an aside name carries.
std::optional<long> name_owner(std::string_view name) {
    if (auto owner = temporary_owner(name)) return owner;
    if (auto aside = aside_parts(name)) return aside->owner;
    return std::nullopt;
}

// "IMG_1 (2).jpg" for "IMG_1.jpg" and 2; a name that only starts with a dot has no extension.
std::string numbered_name(std::string_view name, unsigned n) {
    const auto dot = name.rfind('.');
    const auto stem = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
    return std::string(name.substr(0, stem)) + " (" + std::to_string(n) + ")" +
           std::string(name.substr(stem));
}

// Whether the process may still run, as far as this PID namespace can tell.
bool may_run(long owner) {
    return owner == static_cast<long>(::getpid()) || ::kill(static_cast<pid_t>(owner), 0) == 0 ||
           errno != ESRCH;
}

// A stale temporary held by us: its lock taken, so that no writer can be at work on it while
// it goes. The handle is empty when we may not open it at all (a photo's copy keeps the photo's
// mode); its process id alone speaks then.
using HeldTemporary = std::optional<UniqueFd>;

HeldTemporary take_stale(int folder, std::string_view name) {
    const auto owner = name_owner(name);
    if (!owner || may_run(*owner)) return std::nullopt;
    const std::string text(name);
    // Never through a link, never waiting on a pipe; for writing when it may not be read.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(folder, text.c_str(), O_RDONLY | kFlags);
    if (fd < 0 && errno == EACCES) fd = ::openat(folder, text.c_str(), O_WRONLY | kFlags);
    if (fd < 0) return errno == EACCES ? HeldTemporary(UniqueFd()) : std::nullopt;
    UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return std::nullopt;
    // Held by its writer. (A file system without locks leaves the process id to speak alone.)
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return std::nullopt;
    return file;
}

// Whether `name` in `folder` is still the file or folder held; `at` tells what it is.
bool still_there(int folder, const std::string& name, const UniqueFd& held, struct stat& at) {
    if (::fstatat(folder, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!held) return true;
    struct stat st {};
    return ::fstat(held.get(), &st) == 0 && st.st_dev == at.st_dev && st.st_ino == at.st_ino;
}

// The names in `folder` that may be stale temporaries (folders only when asked), read in full
// before anything is removed (removing while listing may skip entries); none when the folder
// cannot be listed.
std::vector<std::string> candidates_in(int folder, bool with_folders, bool with_asides) {
    std::vector<std::string> found;
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return found;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type == DT_DIR && !with_folders) continue;
        auto owner = temporary_owner(entry->d_name);
        if (!owner && with_asides && entry->d_type != DT_DIR)
            if (const auto aside = aside_parts(entry->d_name)) owner = aside->owner;
        if (owner && !may_run(*owner)) found.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return found;
}

// The folders being swept now, by identity: a second sweep of one of them waits for the first,
// and nothing else does.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderId&) const = default;
};

class SweepTurn {
public:
    explicit SweepTurn(FolderId id) : id_(id) {
        auto& s = state();
        std::unique_lock lock(s.mutex);
        s.done.wait(lock, [&] { return std::find(s.now.begin(), s.now.end(), id_) == s.now.end(); });
        s.now.push_back(id_);
    }
    ~SweepTurn() {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.now.erase(std::find(s.now.begin(), s.now.end(), id_));
        s.done.notify_all();
    }
    SweepTurn(const SweepTurn&) = delete;
    SweepTurn& operator=(const SweepTurn&) = delete;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<FolderId> now;
    };
    static State& state() {
        static auto* s = new State;  // a sweep may still wait on a folder when the process ends
        return *s;
    }
    FolderId id_;
};

// The digest of the open file's bytes; none when they cannot be read.
std::optional<Sha256Digest> digest_of(int file) {
    Sha256 hash;
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    off_t at = 0;
    while (true) {
        const ssize_t n = ::pread(file, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        hash.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
        at += n;
    }
    return hash.finish();
}

struct AsideCopiesHook {
    std::mutex mutex;
    std::shared_ptr<const AsideCopies> find;

    static AsideCopiesHook& get() {
        static auto* h = new AsideCopiesHook;  // a sweep may still run when the process ends
        return *h;
    }
    std::shared_ptr<const AsideCopies> current() {
        std::lock_guard lock(mutex);
        return find;
    }
};

// Whether a whole copy of the set-aside file (of `st`, whose bytes have `digest`) stands where its move put
// it: under the name it carries in its own folder, or where the trash says. The copy is another file of the
// same size and the same bytes.
bool copy_found(int folder, std::string_view carried, const struct stat& st, const Sha256Digest& digest) {
    std::vector<std::filesystem::path> places;
    if (const auto find = AsideCopiesHook::get().current(); find && *find) places = (*find)(folder, carried);
    const auto whole_copy = [&](int at, const char* path) {
        // Never through a link, never waiting on a pipe.
        UniqueFd copy(::openat(at, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat cs {};
        if (!copy || ::fstat(copy.get(), &cs) != 0 || !S_ISREG(cs.st_mode) || cs.st_size != st.st_size ||
            (cs.st_dev == st.st_dev && cs.st_ino == st.st_ino))
            return false;
        return digest_of(copy.get()) == digest;
    };
    if (whole_copy(folder, std::string(carried).c_str())) return true;
    for (const auto& place : places)
        if (place.is_absolute() && whole_copy(AT_FDCWD, place.c_str())) return true;
    return false;
}

// A photo a killed move left set aside: deleted only when it holds the bytes its copy was made of
// and a whole copy of them stands where the move put it (a digest in a name proves nothing of a
// copy that was never made, or is gone since), else given back a visible name. Answers whether it
// is settled: gone, or under a visible name.
bool settle_aside(int folder, const std::string& name, const UniqueFd& held) {
    const auto parts = aside_parts(name);
    if (!parts) return true;
    struct stat at {};
    if (!still_there(folder, name, held, at) || !S_ISREG(at.st_mode)) return true;
    if (held) {
        const auto digest = digest_of(held.get());
        struct stat st {};
        if (digest && to_hex(*digest).substr(0, kAsideDigestDigits) == parts->digest &&
            ::fstat(held.get(), &st) == 0 && copy_found(folder, parts->name, st, *digest)) {
            if (still_there(folder, name, held, at)) (void)remove_file_at(folder, name);
            return true;
        }
    }
    return keep_beside(folder, name, folder, parts->name, true).has_value();
}

}  // namespace

std::string aside_carried_form(std::string_view name) {
    if (name.size() <= kLongestCarriedName) return std::string(name);
    const auto dot = name.rfind('.');
    const std::string_view extension =
        dot != std::string_view::npos && dot > 0 && name.size() - dot <= kLongestKeptExtension
            ? name.substr(dot)
            : std::string_view();
    std::size_t keep = kLongestCarriedName - extension.size();
    // Cut between two characters, never inside one.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return std::string(name.substr(0, keep)) + std::string(extension);
}

std::string aside_name(std::string_view name, std::span<const std::uint8_t> copied_digest) {
    std::string digits = to_hex(copied_digest).substr(0, kAsideDigestDigits);
    digits.resize(kAsideDigestDigits, '0');
    const std::string random = temporary_name().substr(kTemporaryPrefix.size());  // "<pid>-<random>"
    return std::string(kAsidePrefix) + aside_carried_form(name) + "-" + digits + "-" + random;
}

void set_aside_copies(AsideCopies find) {
    auto& hook = AsideCopiesHook::get();
    std::lock_guard lock(hook.mutex);
    hook.find = find ? std::make_shared<const AsideCopies>(std::move(find)) : nullptr;
}

std::optional<std::string> aside_carried_name(std::string_view aside) {
    const auto parts = aside_parts(aside);
    if (!parts) return std::nullopt;
    return std::string(parts->name);
}

FileResult<std::string> keep_beside(int from_folder, std::string_view from, int folder, std::string_view name,
                                    bool first_plain) {
    constexpr unsigned kMostTries = 10000;
    for (unsigned n = first_plain ? 1 : 2; n < kMostTries; ++n) {
        std::string candidate = n == 1 ? std::string(name) : numbered_name(name, n);
        auto renamed = rename_keeping_target_at(from_folder, from, folder, candidate);
        if (renamed) return candidate;
        if (renamed.error().value() != EEXIST) return std::unexpected(renamed.error());
    }
    return file_error(EEXIST);
}

std::string temporary_name() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*s%ld-%016llx", static_cast<int>(kTemporaryPrefix.size()),
                  kTemporaryPrefix.data(), static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(rng()));
    return buffer;
}

bool is_temporary_name(std::string_view name) { return temporary_owner(name).has_value(); }

bool lock_new_temporary(int file) {
    // A file system without locks keeps the file all the same: its process id speaks for it then.
    if (::flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    // A sweep that took the lock first has removed the name meanwhile.
    struct stat st {};
    return ::fstat(file, &st) == 0 && st.st_nlink > 0;
}

bool is_stale_temporary(int folder, std::string_view name) {
    return is_temporary_name(name) && take_stale(folder, name).has_value();
}

bool remove_stale_temporaries(int folder, bool with_folders) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) return true;
    const SweepTurn turn({st.st_dev, st.st_ino});
    bool settled = true;
    for (const auto& name : candidates_in(folder, with_folders, true)) {
        const auto held = take_stale(folder, name);
        struct stat at {};
        if (!held || !still_there(folder, name, *held, at)) continue;
        if (!is_temporary_name(name)) {
            settled = settle_aside(folder, name, *held) && settled;
            continue;
        }
        if (S_ISDIR(at.st_mode)) {
            if (with_folders) (void)remove_tree_at(folder, name);
        } else {
            (void)remove_file_at(folder, name);
        }
    }
    return settled;
}

bool remove_stale_temporaries(const std::filesystem::path& folder, bool with_folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return true;
    const UniqueFd owned(fd);
    return remove_stale_temporaries(fd, with_folders);
}

void remove_stale_temporaries_once(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::set<std::string> done;
    {
        std::lock_guard lock(mutex);
        if (!done.insert(folder.native()).second) return;
    }
    remove_stale_temporaries(folder);
}

void take_stale_temporary_files(int folder, const std::function<bool(int file)>& each) {
    for (const auto& name : candidates_in(folder, false, false)) {
        const auto held = take_stale(folder, name);
        if (!held || !*held || !each(held->get())) continue;
        struct stat at {};
        if (still_there(folder, name, *held, at)) (void)remove_file_at(folder, name);
    }
}

}  // namespace pelvor::util
