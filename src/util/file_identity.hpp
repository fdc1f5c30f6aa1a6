// Whether two looks at a file saw the same file, and the same file as it was. One rule for all
// the program's checks before it acts on a user's file, so that none leaves a field out.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace pelvor::util {

inline bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The same file or folder: the same device and inode.
inline bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same file, untouched between the two looks: its size, and its modification and change times
// to the nanosecond. Any write moves the change time, even one that puts the size and the
// modification time back (as tools that keep a file's date do); so does a rename.
inline bool as_seen(const struct stat& a, const struct stat& b) {
    return same_file(a, b) && a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim) &&
           same_time(a.st_ctim, b.st_ctim);
}

// What a look at a file says of its content, without its identity: a card read in again, or a
// FUSE driver, gives the same file a new inode, and a card put in again a new device. Kept from
// one command to the next, where device and inode would tell nothing.
struct SeenFile {
    std::uint64_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
    bool operator==(const SeenFile& o) const {
        return size == o.size && same_time(modified, o.modified) && same_time(changed, o.changed);
    }
};

inline SeenFile seen_of(const struct stat& st) {
    return SeenFile{static_cast<std::uint64_t>(st.st_size), st.st_mtim, st.st_ctim};
}

}  // namespace pelvor::util
