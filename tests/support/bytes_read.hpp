// Whether a file was read or only looked at: the kernel's count of the bytes this process has
// read, what of a file is in the page cache, and files that are large without taking room on the
// disk.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelvor::test {

// The bytes this process has read so far through read calls, of every file and pipe ("rchar").
inline std::uint64_t bytes_read_by_process() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    throw std::runtime_error("no read count in /proc/self/io");
}

// How many bytes of the file are in the system's page cache: read by someone since they were
// last dropped (a hole of a sparse file that was never read has no page there).
inline std::uint64_t cached_bytes(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(file));
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (at == MAP_FAILED) throw std::runtime_error("cannot map " + file.string());
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in_cache((size + page - 1) / page);
    const int listed = ::mincore(at, size, in_cache.data());
    ::munmap(at, size);
    if (listed != 0) throw std::runtime_error("cannot tell what is cached of " + file.string());
    std::uint64_t pages = 0;
    for (const auto c : in_cache) pages += c & 1;
    return pages * page;
}

// A file of `size` bytes: `head`, then zeros that the file system keeps as a hole.
inline void write_sparse_file(const std::filesystem::path& file, std::string_view head, std::uint64_t size) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + file.string());
    const bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                    ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace pelvor::test
