/*
 * Passes each file step of the layer through an optional test hook, and offers a second hook that
 * copies what a file system does after a rename. Both are held as shared pointers under one mutex,
 * each with a relaxed atomic flag, so that with no hook installed a step costs one load and takes
 * no lock. A call copies the pointer and runs the hook outside the lock. A descriptor's path is
 * worked out only when a hook exists, from its /proc/self/fd link. The look and read wrappers
 * answer -1 with errno set when the hook names an error.
 */
#include "util/file_faults.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

namespace pelvor::util {
namespace {

std::atomic<bool> installed{false};
std::mutex hook_mutex;
std::shared_ptr<const FileFaultHook> current_hook;

std::atomic<bool> effect_installed{false};
std::shared_ptr<const FileEffectHook> current_effect;

std::shared_ptr<const FileFaultHook> hook() {
    // The flag is read without the lock; the pointer read under it may still be null, which every
    // caller checks.
    if (!installed.load(std::memory_order_relaxed)) return nullptr;
    std::lock_guard lock(hook_mutex);
    return current_hook;
}

std::filesystem::path folder_path(int folder) {
    // AT_FDCWD stands for the current directory; should current_path fail, the base is an empty
    // path.
    if (folder == AT_FDCWD) {
        std::error_code ignored;
        return std::filesystem::current_path(ignored);
    }
    std::string link = "/proc/self/fd/" + std::to_string(folder);
    char buffer[4096];
    // The link gives the open file's path as the system names it now, without a terminator, hence
    // the length `n`; a failed read gives an empty path.
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::filesystem::path path_at(int folder, std::string_view name) {
    auto base = folder_path(folder);
    // An empty name stands for the open file or folder itself, as look_open and the reads pass it.
    return name.empty() ? base : base / name;
}

}  // namespace

std::string_view file_step_name(FileStep step) {
    switch (step) {
        case FileStep::Open:
            return "open";
        case FileStep::Create:
            return "create";
        case FileStep::Write:
            return "write";
        case FileStep::Flush:
            return "flush";
        case FileStep::Rename:
            return "rename";
        case FileStep::Remove:
            return "remove";
        case FileStep::MakeFolder:
            return "make_folder";
        case FileStep::SetMode:
            return "set_mode";
        case FileStep::SetTimes:
            return "set_times";
        case FileStep::Look:
            return "look";
        case FileStep::Read:
            return "read";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

void set_file_fault_hook(FileFaultHook h) {
    std::lock_guard lock(hook_mutex);
    // An empty function is stored as null, so the flag stays false and steps skip the lock.
    current_hook = h ? std::make_shared<const FileFaultHook>(std::move(h)) : nullptr;
    installed.store(current_hook != nullptr, std::memory_order_relaxed);
}

void set_file_effect_hook(FileEffectHook h) {
    std::lock_guard lock(hook_mutex);
    current_effect = h ? std::make_shared<const FileEffectHook>(std::move(h)) : nullptr;
    effect_installed.store(current_effect != nullptr, std::memory_order_relaxed);
}

void file_renamed_at(int from_folder, std::string_view from, int to_folder, std::string_view to) {
    if (!effect_installed.load(std::memory_order_relaxed)) return;
    std::shared_ptr<const FileEffectHook> effect;
    {
        std::lock_guard lock(hook_mutex);
        effect = current_effect;
    }
    if (!effect) return;
    // Kept in a local, because FileAction only points at its target.
    const auto target = path_at(to_folder, to);
    (*effect)(FileAction{FileStep::Rename, path_at(from_folder, from), &target});
}

int file_fault(FileStep step, const std::filesystem::path& path, const std::filesystem::path* target) {
    const auto h = hook();
    // With no hook, 0 lets the step run.
    return h ? (*h)(FileAction{step, path, target}) : 0;
}

int file_fault_at(FileStep step, int folder, std::string_view name) {
    const auto h = hook();
    return h ? (*h)(FileAction{step, path_at(folder, name), nullptr}) : 0;
}

int file_fault_rename_at(int from_folder, std::string_view from, int to_folder, std::string_view to) {
    const auto h = hook();
    if (!h) return 0;
    const auto target = path_at(to_folder, to);
    return (*h)(FileAction{FileStep::Rename, path_at(from_folder, from), &target});
}

namespace {

// Fails the call it stands before as the system would: errno set, -1 answered.
int refused(int e) {
    // errno is set first so the caller handles the refusal like a failed system call.
    errno = e;
    return -1;
}

}  // namespace

int look_at(int folder, const char* name, struct stat* st, int flags) {
    if (const int e = file_fault_at(FileStep::Look, folder, name)) return refused(e);
    return ::fstatat(folder, name, st, flags);
}

int look_open(int fd, struct stat* st) {
    // An empty name makes the hook see the open file's current path.
    if (const int e = file_fault_at(FileStep::Look, fd, "")) return refused(e);
    return ::fstat(fd, st);
}

int look_file_system(const char* path, struct statfs* fs) {
    // A relative path is taken against the current directory for the hook, as statfs resolves it.
    if (const int e = file_fault_at(FileStep::Look, AT_FDCWD, path)) return refused(e);
    return ::statfs(path, fs);
}

ssize_t read_some(int fd, void* buffer, std::size_t size) {
    if (const int e = file_fault_at(FileStep::Read, fd, "")) return refused(e);
    return ::read(fd, buffer, size);
}

ssize_t read_some_at(int fd, void* buffer, std::size_t size, off_t at) {
    if (const int e = file_fault_at(FileStep::Read, fd, "")) return refused(e);
    return ::pread(fd, buffer, size, at);
}

}  // namespace pelvor::util
