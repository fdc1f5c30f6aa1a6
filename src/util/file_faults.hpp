// The one seam of the file layer: every step that opens, creates, reads, writes, flushes, renames
// or removes a file, looks at a file or its file system, sets a new file's mode or times, or makes
// a folder, asks it first. Tests fill it to make any step fail with a chosen error (a full disk, a
// read-only folder, a dying disk, a file system that keeps no modes), to hold it (a share that
// stops answering) or to stop the process there; in the program it stays empty and costs one
// relaxed load per step.
#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace pelvor::util {

enum class FileStep {
    Open,        // an existing file or folder, to read it or to write into it
    Create,      // a new (temporary) file
    Write,       // bytes into a new file
    Flush,       // a file's bytes, or a folder's names, to the disk
    Rename,      // a name changed, a file moved
    Remove,      // a file, a link or an empty folder
    MakeFolder,  // a new folder
    SetMode,     // a new file's permissions
    SetTimes,    // a new file's modification time
    Look,        // a file's or a folder's metadata, or its file system's (stat, fstat, fstatat, statfs)
    Read,        // bytes out of a file
};

std::string_view file_step_name(FileStep step);

struct FileAction {
    FileStep step;
    const std::filesystem::path& path;    // the file or folder acted on; a rename's source
    const std::filesystem::path* target;  // a rename's target, else null
};

// Answers 0 to let the step run, or the errno value it fails with.
using FileFaultHook = std::function<int(const FileAction&)>;

// Installs the hook (an empty one removes it). Only while no file work runs.
void set_file_fault_hook(FileFaultHook hook);

// Installs a hook for the life of the object.
class ScopedFileFaults {
public:
    explicit ScopedFileFaults(FileFaultHook hook) { set_file_fault_hook(std::move(hook)); }
    ~ScopedFileFaults() { set_file_fault_hook(nullptr); }
    ScopedFileFaults(const ScopedFileFaults&) = delete;
    ScopedFileFaults& operator=(const ScopedFileFaults&) = delete;
};

// What a file system does of its own after a rename has taken place (one that stamps a renamed
// file with the current time, as a FAT card through FUSE does): tests install it to make any
// folder behave so; the layer calls it after each rename that succeeded.
using FileEffectHook = std::function<void(const FileAction&)>;

// Installs the effect (an empty one removes it). Only while no file work runs.
void set_file_effect_hook(FileEffectHook hook);

class ScopedFileEffects {
public:
    explicit ScopedFileEffects(FileEffectHook hook) { set_file_effect_hook(std::move(hook)); }
    ~ScopedFileEffects() { set_file_effect_hook(nullptr); }
    ScopedFileEffects(const ScopedFileEffects&) = delete;
    ScopedFileEffects& operator=(const ScopedFileEffects&) = delete;
};

// After a rename of the layer's own that took place.
void file_renamed_at(int from_folder, std::string_view from, int to_folder, std::string_view to);

// For the layer's own steps: 0, or the error the hook chose.
int file_fault(FileStep step, const std::filesystem::path& path,
               const std::filesystem::path* target = nullptr);
// The same for a name inside a folder that is held open; the path is worked out only when a
// hook is installed.
int file_fault_at(FileStep step, int folder, std::string_view name);
int file_fault_rename_at(int from_folder, std::string_view from, int to_folder, std::string_view to);

// The layer's looks and reads: each asks the seam first, then makes the system call it stands
// for, and answers as that call does (-1 with errno set on failure). A hook sees an open file's
// path as the system names it now.
int look_at(int folder, const char* name, struct stat* st, int flags);   // fstatat; AT_FDCWD for a path
int look_open(int fd, struct stat* st);                                  // fstat
int look_file_system(const char* path, struct statfs* fs);               // statfs
ssize_t read_some(int fd, void* buffer, std::size_t size);               // read
ssize_t read_some_at(int fd, void* buffer, std::size_t size, off_t at);  // pread

}  // namespace pelvor::util
