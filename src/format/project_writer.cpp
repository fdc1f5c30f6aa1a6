/*
 * Builds the bytes of a project file: an encoded header, then a body made of the manifest's length
 * and compressed bytes, followed by each blob's length and bytes. The body is either gathered into
 * large writes or cut into frames, each sealed with a tag. plan_project fixes every length without
 * reading a blob. write_project streams the body twice through stream_body: the first pass only
 * hashes, to set the header's digest and record a mark at each blob's end; the second hashes again
 * while writing, so a blob that reads back differently is named by its index. seal_project runs
 * both steps into one vector.
 */
#include "format/project_writer.hpp"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "format/deflate.hpp"
#include "format/frame_sealer.hpp"
#include "format/references.hpp"
#include "util/sha256.hpp"

namespace pelvor::format {

namespace {

void le64(std::uint64_t v, std::uint8_t out[8]) {
    // Little-endian: 0x0102 becomes the bytes 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The system's cryptographic random source. It has no failure to report: libsodium ends the
// process rather than hand out weak bytes.
void fill_random(std::span<std::uint8_t> out) {
    // This runs on every fill; libsodium fails sodium_init only with a negative result, and
    // calling it again once started is allowed.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    randombytes_buf(out.data(), out.size());
}

std::uint64_t frame_count(std::uint64_t body_len, std::uint32_t frame_len) {
    // Rounds up. A 2,500,000-byte body in 1,048,576-byte frames makes 3 frames; an empty body
    // makes none.
    return (body_len + frame_len - 1) / frame_len;
}

ProjectHeader header_for(const ProjectPlan& plan, bool sealed) {
    ProjectHeader h;
    h.flags = plan.flags;
    h.compression = Compression::Deflate;
    // Only a sealed header carries key-derivation parameters; write_project fills in their salt
    // and nonce later.
    if (sealed) h.kdf = kWriterKdf;
    h.frame_len = kWriterFrameLength;
    h.manifest_len = plan.stored_manifest.size();
    h.blob_count = static_cast<std::uint32_t>(plan.blob_sizes.size());
    h.body_len = plan.body_len;
    return h;
}

ProjectFailure blob_changed(std::uint32_t index) {
    ProjectFailure failure(std::string{kBlobChanged});
    // The index lets the caller name which blob changed.
    failure.changed_blob = index;
    return failure;
}

// Feeds the plaintext body, in order, to a consumer: the manifest's length and bytes, then
// each blob's length and bytes. A blob that cannot be read, or delivers other than its planned
// size, or that `blob_done` does not vouch for once it has been read, has changed.
template <class Consume, class BlobDone>
std::expected<void, ProjectFailure> stream_body(const ProjectPlan& plan, BlobSource& blobs, Consume&& consume,
                                                BlobDone&& blob_done) {
    std::uint8_t length[8];
    le64(plan.stored_manifest.size(), length);
    if (auto r = consume(std::span<const std::uint8_t>(length, 8)); !r) return std::unexpected(r.error());
    if (auto r = consume(std::span<const std::uint8_t>(plan.stored_manifest)); !r)
        return std::unexpected(r.error());
    for (std::uint32_t i = 0; i < plan.blob_sizes.size(); ++i) {
        le64(plan.blob_sizes[i], length);
        if (auto r = consume(std::span<const std::uint8_t>(length, 8)); !r) return std::unexpected(r.error());
        std::uint64_t delivered = 0;
        std::optional<std::string> sink_failure;
        auto read =
            blobs.read(i, [&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
                // Bytes are counted before they are consumed, so a blob that grows past its
                // planned size is stopped at the first extra chunk instead of feeding more bytes
                // into the body.
                delivered += chunk.size();
                if (delivered > plan.blob_sizes[i]) return std::unexpected(std::string(kBlobChanged));
                auto r = consume(chunk);
                // Kept apart from the read's result, so a failure of the consumer (a write or a
                // seal) is reported as itself and not as a changed blob.
                if (!r) sink_failure = r.error();
                return r;
            });
        if (sink_failure) return std::unexpected(ProjectFailure(std::move(*sink_failure)));
        // A failed read, a short blob, or a mark that differs from the first pass all count as the
        // blob having changed.
        if (!read || delivered != plan.blob_sizes[i] || !blob_done(i))
            return std::unexpected(blob_changed(i));
    }
    return {};
}

// The first bytes of a running digest, as a mark of everything hashed so far.
std::uint64_t digest_mark(const util::Sha256& hash) {
    // peek gives the digest so far while the hash goes on, because updates continue after each
    // mark.
    const auto digest = hash.peek();
    std::uint64_t mark = 0;
    // Big-endian: the digest's first byte becomes the mark's top byte.
    for (int i = 0; i < 8; ++i) mark = (mark << 8) | digest[static_cast<std::size_t>(i)];
    return mark;
}

// Cuts the body into frames and seals each as soon as it is whole.
class FrameWriter {
public:
    FrameWriter(FrameSealer& sealer, std::uint64_t body_len, std::uint32_t frame_len, const ChunkSink& out)
        : sealer_(sealer), left_(body_len), out_(out) {
        // Reserved for one frame, or less when the body is shorter, so later appends do not
        // reallocate it and the destructor's wipe covers this one allocation.
        plain_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(frame_len, body_len)));
        frame_len_ = frame_len;
    }

    std::expected<void, std::string> operator()(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            // The current frame's size is a full frame, or whatever remains for the last one.
            // Example: for a 2,500,000-byte body, after two full frames left_ is 402,848, so the
            // third frame is 402,848 bytes.
            const std::size_t frame = static_cast<std::size_t>(std::min<std::uint64_t>(frame_len_, left_));
            const std::size_t take = std::min(bytes.size(), frame - plain_.size());
            plain_.insert(plain_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
            bytes = bytes.subspan(take);
            // A frame that is not yet whole waits for the next call; bytes are empty by then, so
            // the loop ends.
            if (plain_.size() < frame) continue;
            sealed_.resize(plain_.size() + kTagSize);
            // Only the frame that uses up the rest of the body is sealed with seal_last_frame.
            const bool last = left_ == plain_.size();
            if (last)
                sealer_.seal_last_frame(plain_, sealed_);
            else
                sealer_.seal_next_frame(plain_, sealed_);
            left_ -= plain_.size();
            plain_.clear();
            if (auto r = out_(sealed_); !r) return r;
        }
        return {};
    }

    ~FrameWriter() { util_wipe(plain_); }

private:
    // The whole capacity is wiped, not just the size, because clear() leaves the earlier frames'
    // plaintext in the buffer while size() drops to zero.
    static void util_wipe(std::vector<std::uint8_t>& v) { sodium_memzero(v.data(), v.capacity()); }

    FrameSealer& sealer_;
    std::uint64_t left_;
    std::uint32_t frame_len_ = 0;
    const ChunkSink& out_;
    std::vector<std::uint8_t> plain_;
    std::vector<std::uint8_t> sealed_;
};

// Gathers small pieces of a plain body into larger writes.
class PlainWriter {
public:
    explicit PlainWriter(const ChunkSink& out) : out_(out) { buffer_.reserve(kWriterFrameLength); }
    std::expected<void, std::string> operator()(std::span<const std::uint8_t> bytes) {
        // A piece that would overflow the buffer first flushes what has been gathered. A piece of
        // a frame's length or more is then written directly rather than copied. Example: with 300
        // KiB buffered and a 2 MiB piece, 300 KiB is written, then the 2 MiB piece.
        if (buffer_.size() + bytes.size() > kWriterFrameLength) {
            if (auto r = flush(); !r) return r;
            if (bytes.size() >= kWriterFrameLength) return out_(bytes);
        }
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return {};
    }
    std::expected<void, std::string> flush() {
        if (buffer_.empty()) return {};
        auto r = out_(buffer_);
        buffer_.clear();
        return r;
    }

private:
    const ChunkSink& out_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace

std::expected<ProjectPlan, ContainerError> plan_project(const Manifest& manifest,
                                                        std::span<const std::uint64_t> blob_sizes,
                                                        bool has_thumbnails, bool has_originals,
                                                        bool sealed) {
    // The count is refused before any manifest work is done.
    if (blob_sizes.size() > kBlobLimit) return std::unexpected(ContainerError::too_large(kBlobLimit));
    if (auto refs = check_manifest_references(manifest, static_cast<std::uint32_t>(blob_sizes.size())); !refs)
        return std::unexpected(refs.error());
    ProjectPlan plan;
    {
        const auto cbor = encode_manifest(manifest);
        auto stored = deflate_raw(cbor, kManifestLimit);
        // Any compression failure is reported as the manifest being over kManifestLimit.
        if (!stored) return std::unexpected(ContainerError::too_large(kManifestLimit));
        plan.stored_manifest = std::move(*stored);
    }
    plan.blob_sizes.assign(blob_sizes.begin(), blob_sizes.end());
    plan.flags = (has_thumbnails ? kFlagThumbnails : 0) | (has_originals ? kFlagOriginals : 0) |
                 (sealed ? kFlagSealed : 0);
    // The body's length, refused once it passes the limit so that the sum cannot wrap.
    std::uint64_t body = 8 + plan.stored_manifest.size();
    for (auto size : blob_sizes) {
        // Example: a stored manifest of 992 bytes starts the body at 1,000; blobs of 100 and 50
        // bytes bring it to 1,108 and then 1,166.
        if (size > kBodyLimit || body + 8 + size > kBodyLimit)
            return std::unexpected(ContainerError::too_large(kBodyLimit));
        body += 8 + size;
    }
    plan.body_len = body;
    const ProjectHeader header = header_for(plan, sealed);
    if (auto valid = validate_header(header); !valid) return std::unexpected(valid.error());
    // The header is encoded here only to learn the prefix's length; no salt, nonce or digest has
    // been set yet.
    plan.prefix_len = encode_header(header).size();
    // Example: a sealed 2,500,000-byte body adds 3 tags, so file_len is prefix_len + 2,500,000 + 3
    // × kTagSize.
    plan.file_len = plan.prefix_len + plan.body_len +
                    (sealed ? kTagSize * frame_count(plan.body_len, kWriterFrameLength) : 0);
    return plan;
}

std::expected<void, ProjectFailure> write_project(const ProjectPlan& plan, BlobSource& blobs,
                                                  std::optional<std::string_view> password,
                                                  const ChunkSink& out) {
    const bool sealed = (plan.flags & kFlagSealed) != 0;
    // A mismatch is the caller breaking the contract, so it throws rather than returning a file
    // failure.
    if (sealed != password.has_value())
        throw std::logic_error("a sealed plan needs a password, a plain one none");
    ProjectHeader header = header_for(plan, sealed);
    if (sealed) {
        // A fresh salt and nonce are drawn for each write, before the header is encoded.
        fill_random(header.kdf->salt);
        fill_random(header.kdf->nonce);
    }

    // First pass: the digest of the plaintext body, marked at the end of each blob so that the
    // second pass can tell which blob differs.
    util::Sha256 first;
    std::vector<std::uint64_t> marks;
    marks.reserve(plan.blob_sizes.size());
    auto hashed = stream_body(
        plan, blobs,
        [&](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
            first.update(bytes);
            return {};
        },
        [&](std::uint32_t) {
            marks.push_back(digest_mark(first));
            return true;
        });
    if (!hashed) return std::unexpected(hashed.error());
    // The digest belongs in the header, so the prefix can be encoded only after the first pass has
    // read every blob.
    header.digest = first.finish();

    const auto prefix = encode_header(header);
    std::optional<Key> key;
    if (sealed) {
        auto derived = derive_key(*password, *header.kdf);
        if (!derived) return std::unexpected(derived.error());
        key.emplace(std::move(*derived));
    }
    if (auto r = out(prefix); !r) return std::unexpected(r.error());

    // Second pass: the body itself, hashed again so that a blob that changed in between is
    // caught, at the end of that very blob.
    util::Sha256 second;
    // Compares the second hash's mark at each blob's end with the first pass's mark, so the first
    // blob that differs is the one named.
    const auto same_as_first = [&](std::uint32_t i) { return digest_mark(second) == marks[i]; };
    std::expected<void, ProjectFailure> written;
    if (sealed) {
        // The sealer is built from the key, the nonce and the encoded prefix; the key is wiped
        // right after, leaving the sealer as its only user.
        FrameSealer sealer(*key, header.kdf->nonce, prefix);
        key->wipe();
        FrameWriter frames(sealer, plan.body_len, kWriterFrameLength, out);
        written = stream_body(
            plan, blobs,
            [&](std::span<const std::uint8_t> bytes) {
                second.update(bytes);
                return frames(bytes);
            },
            same_as_first);
    } else {
        PlainWriter plain(out);
        written = stream_body(
            plan, blobs,
            [&](std::span<const std::uint8_t> bytes) {
                second.update(bytes);
                return plain(bytes);
            },
            same_as_first);
        // Bytes still buffered are written only when streaming succeeded.
        if (written) {
            if (auto r = plain.flush(); !r) written = std::unexpected(ProjectFailure(r.error()));
        }
    }
    if (!written) return written;
    // The full digest is compared once the body has been written, beyond the 64-bit marks checked
    // along the way.
    if (second.finish() != header.digest) return std::unexpected(ProjectFailure(std::string(kBlobChanged)));
    return {};
}

std::expected<std::vector<std::uint8_t>, ContainerError> seal_project(
    const Manifest& manifest, std::span<const std::vector<std::uint8_t>> blobs, bool has_thumbnails,
    bool has_originals, std::optional<std::string_view> password) {
    // Refused before the vector of sizes is built.
    if (blobs.size() > kBlobLimit) return std::unexpected(ContainerError::too_large(kBlobLimit));
    std::vector<std::uint64_t> sizes;
    sizes.reserve(blobs.size());
    for (const auto& b : blobs) sizes.push_back(b.size());
    auto plan = plan_project(manifest, sizes, has_thumbnails, has_originals, password.has_value());
    if (!plan) return std::unexpected(plan.error());
    std::vector<std::uint8_t> file;
    // file_len is known from the plan, so the vector can be filled without growing.
    file.reserve(static_cast<std::size_t>(plan->file_len));
    MemoryBlobs source(blobs);
    auto written = write_project(*plan, source, password, [&](std::span<const std::uint8_t> bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
        return std::expected<void, std::string>{};
    });
    // Memory blobs cannot change and the sink cannot fail: only container errors come back.
    if (!written) {
        if (auto* e = written.error().container()) return std::unexpected(*e);
        throw std::logic_error(written.error().message());
    }
    return file;
}

}  // namespace pelvor::format
