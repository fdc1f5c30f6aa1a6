// Writing a project file. In two steps so that large projects stream: plan_project encodes and
// compresses the manifest and fixes every length (the file's size is known before anything is
// read), then write_project reads the blobs once for the body's digest and once more to write
// (and seal) them. seal_project does both in memory.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "format/container_error.hpp"
#include "format/header.hpp"
#include "format/manifest.hpp"
#include "format/project_failure.hpp"

namespace pelvor::format {

inline constexpr std::uint32_t kWriterFrameLength = 1048576;
inline constexpr KdfParams kWriterKdf = {1, 131072, 3, 1, {}, {}};

// A blob read back differently the second time than the first.
inline constexpr const char* kBlobChanged = "a file changed while the project was being written";

// The blobs of a project being written. Each is read twice, in order: once for the digest,
// once to write it. A blob that fails to read, or reads back other than the first time, fails
// the write with kBlobChanged and its index in the failure's `changed_blob`.
class BlobSource {
public:
    virtual ~BlobSource() = default;
    // Hands every byte of blob `index` to `sink`, in order and in chunks of any size; gives a
    // failure of its own, or the sink's when the sink stops it.
    virtual std::expected<void, std::string> read(std::uint32_t index, const ChunkSink& sink) = 0;
};

struct ProjectPlan {
    std::vector<std::uint8_t> stored_manifest;  // raw DEFLATE of the CBOR manifest
    std::vector<std::uint64_t> blob_sizes;
    std::uint32_t flags = 0;
    std::uint64_t body_len = 0;
    std::size_t prefix_len = 0;
    std::uint64_t file_len = 0;  // the whole file, frames' tags included
};

// Checks the blob count and the manifest's references, encodes and compresses the manifest and
// lays out the body and header. Nothing random is drawn and no blob is read.
std::expected<ProjectPlan, ContainerError> plan_project(const Manifest& manifest,
                                                        std::span<const std::uint64_t> blob_sizes,
                                                        bool has_thumbnails, bool has_originals, bool sealed);

// Writes the planned file to `out`: a password when the plan is sealed, none otherwise. The
// key is wiped when it ends, on every path. What `out` received is useless after a failure.
std::expected<void, ProjectFailure> write_project(const ProjectPlan& plan, BlobSource& blobs,
                                                  std::optional<std::string_view> password,
                                                  const ChunkSink& out);

// The whole file in memory.
std::expected<std::vector<std::uint8_t>, ContainerError> seal_project(
    const Manifest& manifest, std::span<const std::vector<std::uint8_t>> blobs, bool has_thumbnails,
    bool has_originals, std::optional<std::string_view> password);

// Blobs already in memory.
class MemoryBlobs final : public BlobSource {
public:
    explicit MemoryBlobs(std::span<const std::vector<std::uint8_t>> blobs) : blobs_(blobs) {}
    std::expected<void, std::string> read(std::uint32_t index, const ChunkSink& sink) override {
        return sink(blobs_[index]);
    }

private:
    std::span<const std::vector<std::uint8_t>> blobs_;
};

}  // namespace pelvor::format
