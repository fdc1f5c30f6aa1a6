// Reading a project file. ProjectStream reads it in two passes so that even a file of many
// GiB never sits in memory: open() goes through the whole body once, checking the plain
// body's digest or every sealed frame's tag and the body's layout, and decodes the manifest
// only once all of it has passed; read_blobs() then goes through it again and hands each
// blob to a sink, checking everything once more as it goes. unseal_project does both and keeps
// the blobs in memory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/frame_sealer.hpp"
#include "format/header.hpp"
#include "format/manifest.hpp"
#include "format/project_failure.hpp"
#include "format/project_source.hpp"

namespace pelvor::format {

// Receives the blobs of the second pass, in file order.
class BlobSink {
public:
    virtual ~BlobSink() = default;
    virtual std::expected<void, std::string> begin_blob(std::uint32_t index, std::uint64_t size) = 0;
    virtual std::expected<void, std::string> blob_bytes(std::span<const std::uint8_t> bytes) = 0;
    virtual std::expected<void, std::string> end_blob() = 0;
};

class ProjectStream {
public:
    // The password is only read; the caller wipes it. A plain file ignores it.
    static std::expected<ProjectStream, ProjectFailure> open(ByteSource& source,
                                                             std::optional<std::string_view> password);

    const ProjectHeader& header() const { return header_; }
    const Manifest& manifest() const { return manifest_; }
    Manifest take_manifest() { return std::move(manifest_); }
    const std::vector<std::uint64_t>& blob_sizes() const { return blob_sizes_; }

    // The second pass over the same source. A plain body is hashed again and compared only at
    // its end, so a sink must hold what it received as provisional until this returns success:
    // a failure here means the file changed since open().
    std::expected<void, ProjectFailure> read_blobs(ByteSource& source, BlobSink& sink);

private:
    ProjectStream() = default;

    ProjectHeader header_;
    std::vector<std::uint8_t> prefix_;
    std::optional<Key> key_;
    Manifest manifest_;
    std::vector<std::uint64_t> blob_sizes_;
};

struct OpenedProject {
    ProjectHeader header;
    Manifest manifest;
    std::vector<std::vector<std::uint8_t>> blobs;
};

std::expected<OpenedProject, ProjectFailure> unseal_project(const std::filesystem::path& path,
                                                            std::optional<std::string_view> password);
std::expected<OpenedProject, ProjectFailure> unseal_project(ByteSource& source,
                                                            std::optional<std::string_view> password);

}  // namespace pelvor::format
