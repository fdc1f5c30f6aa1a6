// What already stands at an original's places in the restore folder, compared with the
// original's bytes as they pass. Only regular files of its size are opened (never through a
// link, never a pipe); each is read at the offset of the bytes that pass and drops out at its
// first difference. A file that holds every byte is a copy of the photo only while it is still
// the file that was opened, unchanged to the nanosecond, both at the end of the pass and when
// the import takes it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/unique_fd.hpp"

namespace pelvor::portable {

// A file already in the restore folder that holds exactly an original's bytes, as it was when it
// was compared.
struct HeldCopy {
    std::string name;  // below the restore folder
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<std::int64_t> modified;  // whole Unix seconds, none before 1970
};

// A file that held every byte of an original, with its metadata as it was compared.
struct ComparedFile {
    std::string name;  // below the restore folder
    struct stat compared {};
};

// Reads exactly `out.size()` bytes at `offset`, or fewer only at the file's end; false on an error.
bool read_exactly(int file, std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& got);

class TargetComparison {
public:
    // Opens the files at `places` (below the restore folder, all in the open `folder`) that are
    // regular files of `size` bytes, and compares from the first byte on.
    void begin(int folder, std::span<const std::string> places, std::uint64_t size);

    // Whether some file still holds every byte so far.
    bool alike() const { return !files_.empty(); }

    // Compares the next bytes with every file still alike, and moves on past them. When these
    // bytes make the last file drop out, answers it, still open: it holds every byte before them,
    // which can be read back from it.
    std::optional<util::UniqueFd> compare(std::span<const std::uint8_t> bytes);

    // Ends the comparison: the files that held every byte, `length` in all, and are unchanged
    // since they were opened.
    std::vector<ComparedFile> end();

    // Closes every file.
    void clear();

private:
    struct File {
        std::string name;
        util::UniqueFd fd;
        struct stat opened {};
    };
    std::vector<File> files_;
    std::uint64_t offset_ = 0;
};

// Of the files that held an original's bytes, those in the open `folder` that are still as they
// were compared (a link or another kind of file in a name's place is not).
std::vector<HeldCopy> still_held(int folder, std::span<const ComparedFile> compared);

}  // namespace pelvor::portable
