// Where a project file is read from: positional reads, so a file can be gone through twice
// without holding it in memory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace pelvor::format {

// The largest project file that is opened: 8 GiB.
inline constexpr std::uint64_t kMaxProjectFile = 8589934592;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Fills `out` from `offset`; gives how many bytes were there (fewer only at the end), or
    // the failure as it is to be shown.
    virtual std::expected<std::size_t, std::string> read_at(std::uint64_t offset,
                                                            std::span<std::uint8_t> out) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::expected<std::size_t, std::string> read_at(std::uint64_t offset,
                                                    std::span<std::uint8_t> out) override;

private:
    std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
public:
    // "could not open the file: {}" when its metadata cannot be read, "this project file is
    // too large to open" above 8 GiB, "could not read the file: {}" when it cannot be opened.
    static std::expected<FileSource, std::string> open(const std::filesystem::path& path);
    FileSource(FileSource&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
    FileSource& operator=(FileSource&&) = delete;
    FileSource(const FileSource&) = delete;
    ~FileSource() override;

    std::uint64_t size() const override { return size_; }
    std::expected<std::size_t, std::string> read_at(std::uint64_t offset,
                                                    std::span<std::uint8_t> out) override;

private:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace pelvor::format
