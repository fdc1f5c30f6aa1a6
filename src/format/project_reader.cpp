/*
 * Opens a project file with two passes over its body. ProjectStream::open checks the prefix and
 * the file's length, and derives the key for a sealed file. It then runs a first pass with Survey
 * to collect the manifest bytes and each blob's size, checks the plain digest, and decodes and
 * cross-checks the manifest. read_blobs runs a second pass with Delivery, which hands blobs to a
 * BlobSink and stops if any size differs from the first pass, then drops the key. Both passes
 * share pass(), which either opens frames in order or reads plain chunks, and feeds the result to
 * BodyWalker.
 */
#include "format/project_reader.hpp"

#include <algorithm>

#include "format/body_walker.hpp"
#include "format/deflate.hpp"
#include "format/references.hpp"
#include "util/secret.hpp"
#include "util/sha256.hpp"

namespace pelvor::format {

namespace {

// Plain bodies are read at most 1048576 bytes at a time.
constexpr std::size_t kPlainChunk = 1 << 20;

// How a pass ended. Short means the source returned fewer bytes than asked, and Stopped means the
// walker refused a feed.
enum class PassEnd { Done, Io, Short, BadFrame, Stopped };

// Ceiling division: body_len 10 with frame_len 4 gives 3 frames, and an empty body gives 0.
std::uint64_t frame_count(const ProjectHeader& h) { return (h.body_len + h.frame_len - 1) / h.frame_len; }

// A zeroed buffer that is wiped again when it goes: it holds decrypted bytes.
struct Buffer {
    std::vector<std::uint8_t> bytes;
    explicit Buffer(std::size_t n) : bytes(n) {}
    ~Buffer() { util::secure_wipe(bytes.data(), bytes.size()); }
};

// One pass over the body: the plaintext, frame by frame or in plain chunks, through the walker
// (and the hash, for a plain body).
PassEnd pass(ByteSource& source, const ProjectHeader& h, std::size_t prefix_len,
             std::span<const std::uint8_t> prefix, const Key* key, BodyWalker& walker, util::Sha256& hash,
             std::string& io_error) {
    if (!h.sealed()) {
        // The buffer is never larger than the body. An empty body skips the loop and ends as Done.
        Buffer chunk(static_cast<std::size_t>(std::min<std::uint64_t>(kPlainChunk, h.body_len)));
        std::uint64_t done = 0;
        while (done < h.body_len) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk.bytes.size(), h.body_len - done));
            auto got = source.read_at(prefix_len + done, std::span(chunk.bytes).first(want));
            if (!got) {
                io_error = got.error();
                return PassEnd::Io;
            }
            // Fewer bytes than asked means the file ended before the body did.
            if (*got < want) return PassEnd::Short;
            const auto piece = std::span<const std::uint8_t>(chunk.bytes).first(want);
            // The hash covers exactly the bytes fed to the walker, in order.
            hash.update(piece);
            if (!walker.feed(piece)) return PassEnd::Stopped;
            done += want;
        }
        return PassEnd::Done;
    }
    const std::uint64_t n = frame_count(h);
    // Buffers are sized for the largest frame. Each stored frame carries kTagSize extra bytes
    // after its plaintext.
    const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(h.frame_len, h.body_len));
    Buffer sealed(most + kTagSize);
    Buffer plain(most);
    FrameSealer sealer(*key, h.kdf->nonce, prefix);
    for (std::uint64_t i = 0; i < n; ++i) {
        const bool last = i + 1 == n;
        // Every frame but the last holds frame_len bytes, and the last holds the rest. With
        // body_len 10 and frame_len 4, the frames hold 4, 4 and 2.
        const auto plain_len =
            static_cast<std::size_t>(last ? h.body_len - (n - 1) * h.frame_len : h.frame_len);
        const auto frame = std::span(sealed.bytes).first(plain_len + kTagSize);
        // Frames lie back to back after the prefix, each frame_len plus kTagSize long. Frame 2
        // with frame_len 4 starts at prefix_len + 2 * (4 + kTagSize).
        auto got = source.read_at(prefix_len + i * (std::uint64_t{h.frame_len} + kTagSize), frame);
        if (!got) {
            io_error = got.error();
            return PassEnd::Io;
        }
        if (*got < frame.size()) return PassEnd::Short;
        const auto out = std::span(plain.bytes).first(plain_len);
        // One sealer serves the whole pass and frames are opened strictly in order. The last frame
        // is opened through its own call.
        auto opened = last ? sealer.open_last_frame(frame, out) : sealer.open_next_frame(frame, out);
        if (!opened) return PassEnd::BadFrame;
        if (!walker.feed(out)) return PassEnd::Stopped;
    }
    return PassEnd::Done;
}

// First pass: keeps the stored manifest and the blobs' sizes.
class Survey final : public BodyWalker::Listener {
public:
    explicit Survey(const ProjectHeader& h) {
        // The header's lengths have been checked against the file's real size by now.
        manifest.reserve(static_cast<std::size_t>(h.manifest_len));
        // The reservation for sizes is capped at 4096, so a large blob_count alone does not
        // reserve a large block in advance.
        sizes.reserve(std::min<std::size_t>(h.blob_count, 4096));
    }
    bool manifest_bytes(std::span<const std::uint8_t> b) override {
        manifest.insert(manifest.end(), b.begin(), b.end());
        return true;
    }
    bool blob_begin(std::uint32_t, std::uint64_t size) override {
        sizes.push_back(size);
        return true;
    }

    std::vector<std::uint8_t> manifest;
    std::vector<std::uint64_t> sizes;
};

// Second pass: hands the blobs on, and notices any that differ from the first pass.
class Delivery final : public BodyWalker::Listener {
public:
    Delivery(BlobSink& sink, const std::vector<std::uint64_t>& sizes) : sink_(sink), sizes_(sizes) {}
    bool blob_begin(std::uint32_t index, std::uint64_t size) override {
        // An index or size that differs from the first pass marks the body as changed and stops
        // the walk.
        if (index >= sizes_.size() || sizes_[index] != size) {
            changed = true;
            return false;
        }
        return keep(sink_.begin_blob(index, size));
    }
    bool blob_bytes(std::span<const std::uint8_t> b) override { return keep(sink_.blob_bytes(b)); }
    bool blob_end() override { return keep(sink_.end_blob()); }

    bool changed = false;
    std::optional<std::string> sink_error;

private:
    // Records a sink's error and returns false, which stops the walker at that point.
    bool keep(std::expected<void, std::string> r) {
        if (!r) sink_error = std::move(r.error());
        return r.has_value();
    }
    BlobSink& sink_;
    const std::vector<std::uint64_t>& sizes_;
};

class VectorSink final : public BlobSink {
public:
    explicit VectorSink(std::vector<std::vector<std::uint8_t>>& out) : out_(out) {}
    std::expected<void, std::string> begin_blob(std::uint32_t, std::uint64_t size) override {
        // Each blob becomes a new vector reserved to its announced size. Bytes always go to the
        // most recent one.
        out_.emplace_back().reserve(static_cast<std::size_t>(size));
        return {};
    }
    std::expected<void, std::string> blob_bytes(std::span<const std::uint8_t> b) override {
        out_.back().insert(out_.back().end(), b.begin(), b.end());
        return {};
    }
    std::expected<void, std::string> end_blob() override { return {}; }

private:
    std::vector<std::vector<std::uint8_t>>& out_;
};

}  // namespace

std::expected<ProjectStream, ProjectFailure> ProjectStream::open(ByteSource& source,
                                                                 std::optional<std::string_view> password) {
    const std::uint64_t file_size = source.size();
    // At most kMaxPrefix bytes are read, enough for any header, or the whole file if it is
    // shorter. The buffer is then shrunk to what was actually read.
    std::vector<std::uint8_t> start(static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kMaxPrefix)));
    auto got = source.read_at(0, start);
    if (!got) return std::unexpected(ProjectFailure(got.error()));
    start.resize(*got);
    auto read = read_header(start);
    if (!read) return std::unexpected(read.error());

    ProjectStream s;
    s.header_ = read->header;
    const ProjectHeader& h = s.header_;
    const std::size_t prefix_len = read->prefix_len;
    // The raw prefix is kept, because pass() hands it to the frame sealer for a sealed body.
    s.prefix_.assign(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(prefix_len));
    const std::uint64_t stored_len = file_size - prefix_len;

    const char* length_problem = h.sealed() ? problem::kSealedLength : problem::kBodyLength;
    if (h.sealed()) {
        // A sealed file with no password is reported as a wrong password before any other work.
        if (!password) return std::unexpected(ContainerError::wrong_password());
        // The stored length must be the body plus one tag per frame. With body_len 10 and
        // frame_len 4 that is 10 + 3 * kTagSize. This check comes before the key derivation.
        if (stored_len != h.body_len + kTagSize * frame_count(h))
            return std::unexpected(ContainerError::malformed_data(length_problem));
        auto key = derive_key(*password, *h.kdf);
        if (!key) return std::unexpected(key.error());
        s.key_.emplace(std::move(*key));
    } else if (stored_len != h.body_len) {
        return std::unexpected(ContainerError::malformed_data(length_problem));
    }

    Survey survey(h);
    BodyWalker walker(h.body_len, h.manifest_len, h.blob_count, survey);
    util::Sha256 hash;
    std::string io_error;
    // Stopped is not treated as an error here. The walker's own problem is checked once the
    // manifest has decoded.
    switch (pass(source, h, prefix_len, s.prefix_, s.key_ ? &*s.key_ : nullptr, walker, hash, io_error)) {
        case PassEnd::Done:
        case PassEnd::Stopped:
            break;
        case PassEnd::Io:
            return std::unexpected(ProjectFailure(io_error));
        case PassEnd::Short:
            return std::unexpected(ContainerError::malformed_data(length_problem));
        case PassEnd::BadFrame:
            // A frame that fails to open is reported as a wrong password.
            return std::unexpected(ContainerError::wrong_password());
    }
    // A sealed body is vouched for by its frames; a plain one by the header's digest.
    if (!h.sealed() && hash.finish() != h.digest) return std::unexpected(ContainerError::damaged());

    // Checked before inflating, so manifest bytes of the wrong length never reach decoding.
    if (walker.manifest_length_wrong())
        return std::unexpected(ContainerError::malformed_data(problem::kManifestLength));
    std::vector<std::uint8_t> manifest_bytes;
    if (h.compression == Compression::Deflate) {
        auto inflated = inflate_raw(survey.manifest);
        if (!inflated) return std::unexpected(ContainerError::unreadable());
        manifest_bytes = std::move(*inflated);
    } else {
        manifest_bytes = std::move(survey.manifest);
    }
    auto manifest = decode_manifest(manifest_bytes);
    if (!manifest) return std::unexpected(to_unreadable(manifest.error()));
    // Because this check comes after decoding, a manifest that does not decode is reported as
    // unreadable even if the walker also found a problem.
    if (walker.problem() != nullptr) return std::unexpected(ContainerError::malformed_data(walker.problem()));
    // Entry and group references are checked against the header's blob_count.
    if (auto refs = check_manifest_references(*manifest, h.blob_count); !refs)
        return std::unexpected(refs.error());

    s.manifest_ = std::move(*manifest);
    // These first-pass sizes are what Delivery compares against in read_blobs.
    s.blob_sizes_ = std::move(survey.sizes);
    return s;
}

// Runs the second pass. A size mismatch, short read, bad frame or stop is reported as damaged, or
// as a wrong password for a sealed file.
std::expected<void, ProjectFailure> ProjectStream::read_blobs(ByteSource& source, BlobSink& sink) {
    const ProjectHeader& h = header_;
    const auto changed = [&] {
        return std::unexpected(
            ProjectFailure(h.sealed() ? ContainerError::wrong_password() : ContainerError::damaged()));
    };
    // A sealed stream whose key has already been dropped fails at once.
    if (h.sealed() && !key_) return changed();
    Delivery delivery(sink, blob_sizes_);
    BodyWalker walker(h.body_len, h.manifest_len, h.blob_count, delivery);
    util::Sha256 hash;
    std::string io_error;
    const PassEnd end =
        pass(source, h, prefix_.size(), prefix_, key_ ? &*key_ : nullptr, walker, hash, io_error);
    // The key is dropped whatever the outcome, so a second call on a sealed stream fails at the
    // check above.
    key_.reset();  // one second pass per file; the key goes now
    // A sink error is reported ahead of how the pass ended, since it is what stopped the walk.
    if (delivery.sink_error) return std::unexpected(ProjectFailure(*delivery.sink_error));
    switch (end) {
        case PassEnd::Done:
            break;
        case PassEnd::Io:
            return std::unexpected(ProjectFailure(io_error));
        case PassEnd::Short:
        case PassEnd::BadFrame:
        // Here a stop means Delivery or the walker rejected the body, so it counts as a changed
        // file.
        case PassEnd::Stopped:
            return changed();
    }
    if (delivery.changed || walker.problem() != nullptr) return changed();
    // The plain digest is checked again, because the file may have changed between the two passes.
    if (!h.sealed() && hash.finish() != h.digest) return changed();
    return {};
}

std::expected<OpenedProject, ProjectFailure> unseal_project(ByteSource& source,
                                                            std::optional<std::string_view> password) {
    // Opens the file and then reads every blob into memory, one vector per blob in body order.
    auto stream = ProjectStream::open(source, password);
    if (!stream) return std::unexpected(stream.error());
    OpenedProject out;
    out.blobs.reserve(stream->blob_sizes().size());
    VectorSink sink(out.blobs);
    if (auto r = stream->read_blobs(source, sink); !r) return std::unexpected(r.error());
    out.header = stream->header();
    out.manifest = stream->take_manifest();
    return out;
}

std::expected<OpenedProject, ProjectFailure> unseal_project(const std::filesystem::path& path,
                                                            std::optional<std::string_view> password) {
    // A failure to open the file becomes a worded failure text.
    auto source = FileSource::open(path);
    if (!source) return std::unexpected(ProjectFailure(source.error()));
    return unseal_project(*source, password);
}

}  // namespace pelvor::format
