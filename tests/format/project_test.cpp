/*
 * Tests the project container. It is written by seal_project or by plan_project then
 * write_project, inspected with read_header, and opened from memory, in two passes through
 * ProjectStream, or from disk with unseal_project. Plain files are checked against the header's
 * SHA-256 digest and sealed files per frame, so tests flip and cut bytes and check which message
 * each kind of damage gives. Bodies built by hand reach each layout error, while other cases cover
 * DEFLATE limits, the writer's size and path checks, and blobs or files that change between
 * passes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fixtures.hpp"
#include "support/temp_dir.hpp"

namespace pelvor::format {
namespace {

using test::Bytes;
using test::open_bytes;

// Turns a result into "ok" or its error message, so outcomes compare as plain strings.
std::string outcome(const std::expected<OpenedProject, ProjectFailure>& r) {
    return r ? "ok" : r.error().message();
}

// Entry 0 refers to blobs 0 and 1 and entry 1 to blob 2, so all three blobs from three_blobs are
// referenced.
Manifest manifest_with_blobs() {
    Manifest m = test::small_manifest(2);
    m.entries[0].thumbnail = 0;
    m.entries[0].original = 1;
    m.entries[1].thumbnail = 2;
    m.groups = {{{0, 1}, 0, "exact"}};
    return m;
}

// The third blob is empty, so zero-length blobs take part in every round trip that uses this set.
std::vector<Bytes> three_blobs() { return {Bytes(300, 0xA1), Bytes(5000, 0xB2), Bytes{}}; }

TEST(ProjectTest, PlainRoundTripsWithAndWithoutBlobs) {
    for (bool with_blobs : {false, true}) {
        const Manifest m = with_blobs ? manifest_with_blobs() : test::small_manifest(2);
        const auto blobs = with_blobs ? three_blobs() : std::vector<Bytes>{};
        // The third argument sets the thumbnails flag, as the flags check below shows. No password
        // makes a plain file.
        auto file = seal_project(m, blobs, with_blobs, false, std::nullopt);
        ASSERT_TRUE(file);
        auto opened = open_bytes(*file, "ignored for a plain file");
        ASSERT_TRUE(opened) << outcome(opened);
        EXPECT_EQ(opened->manifest, m);
        EXPECT_EQ(opened->blobs, blobs);
        EXPECT_EQ(opened->header.flags, with_blobs ? kFlagThumbnails : 0u);
        EXPECT_EQ(opened->header.blob_count, blobs.size());
        // The header reads back and its digest is that of the bytes after the prefix.
        const auto read = read_header(*file);
        ASSERT_TRUE(read);
        // The digest covers everything after the prefix, manifest and blobs alike.
        EXPECT_EQ(read->header.digest, util::sha256(std::span(*file).subspan(read->prefix_len)));
        if (!with_blobs) {
            // With no blobs, the body is an 8-byte manifest length followed by the stored
            // manifest; for example, a 100-byte manifest gives body_len 108.
            EXPECT_EQ(read->header.body_len, read->header.manifest_len + 8);
        }
        // A plain file is exactly the prefix plus the body, with nothing after it.
        EXPECT_EQ(file->size(), read->prefix_len + read->header.body_len);
        // Writing again gives the same bytes.
        EXPECT_EQ(seal_project(m, blobs, with_blobs, false, std::nullopt), file);
    }
}

TEST(ProjectTest, SealedRoundTripWithTheWritersKeyDerivation) {
    const Manifest m = manifest_with_blobs();
    const auto blobs = three_blobs();
    auto a = seal_project(m, blobs, true, true, "s3cret");
    auto b = seal_project(m, blobs, true, true, "s3cret");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);  // fresh salt, nonce prefix and so every frame
    const auto header = read_header(*a);
    ASSERT_TRUE(header);
    // Sealed with thumbnails, the flags read 7. 131072 KiB is 128 MiB.
    EXPECT_EQ(header->header.flags, 7u);
    EXPECT_EQ(header->header.kdf->m_kib, 131072u);
    EXPECT_EQ(header->header.kdf->t, 3u);
    EXPECT_EQ(header->header.kdf->p, 1u);
    // The sealed file holds 16 bytes more than prefix plus body_len, so body_len does not count
    // them.
    EXPECT_EQ(a->size(), header->prefix_len + header->header.body_len + 16);
    auto opened = open_bytes(*a, "s3cret");
    ASSERT_TRUE(opened) << outcome(opened);
    EXPECT_EQ(opened->manifest, m);
    EXPECT_EQ(opened->blobs, blobs);
    // Opening without a password gives the same message as a wrong password.
    EXPECT_EQ(outcome(open_bytes(*a)), "wrong password, or the file has been altered");
}

TEST(ProjectTest, EmptyPasswordSealsLikeAnyOther) {
    const Manifest m = test::small_manifest(1);
    // An empty password is a password like any other: a single space, or no password at all, both
    // fail.
    const Bytes file = test::sealed_file(m, {}, "");
    EXPECT_EQ(outcome(open_bytes(file, "")), "ok");
    EXPECT_EQ(outcome(open_bytes(file, " ")), "wrong password, or the file has been altered");
    EXPECT_EQ(outcome(open_bytes(file)), "wrong password, or the file has been altered");
}

TEST(ProjectTest, MultiFrameBodiesOpen) {
    // Small frames make several of them; the last frame may be full or partial.
    const Manifest m = manifest_with_blobs();
    // Frame lengths run from 1 byte, one frame per body byte, up to 1 MiB.
    for (std::uint32_t frame_len : {1u, 7u, 64u, 1048576u}) {
        const Bytes file = test::sealed_file(m, three_blobs(), "pw", frame_len);
        auto opened = open_bytes(file, "pw");
        ASSERT_TRUE(opened) << frame_len << ": " << outcome(opened);
        EXPECT_EQ(opened->blobs, three_blobs());
    }
}

TEST(ProjectTest, AFlippedByteAnywhereIsRefused) {
    const Manifest m = manifest_with_blobs();
    const std::vector<Bytes> blobs = {Bytes(40, 1), Bytes(30, 2), Bytes(3, 3)};
    // Every byte of a sealed file is covered: the prefix is every frame's associated data.
    const Bytes sealed = test::sealed_file(m, blobs, "pw", 128);
    // Flips inside the prefix may fail with header messages instead, so only flips past the prefix
    // must give the authentication message.
    const std::size_t sealed_prefix = read_header(sealed)->prefix_len;
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        Bytes changed = sealed;
        changed[i] ^= 0x10;
        auto r = open_bytes(changed, "pw");
        ASSERT_FALSE(r) << "byte " << i;
        if (i >= sealed_prefix) {
            EXPECT_EQ(r.error().message(), "wrong password, or the file has been altered") << i;
        }
    }
    // A plain file's body is covered by the digest, also in a blob nothing refers to.
    auto plain_blobs = blobs;
    plain_blobs.push_back(Bytes(5, 4));
    // The fourth blob is referenced by no entry, yet flipping its bytes is still caught by the
    // digest.
    const Bytes plain = *seal_project(m, plain_blobs, true, true, std::nullopt);
    const std::size_t plain_prefix = read_header(plain)->prefix_len;
    // Only body bytes are flipped here, since damage in the prefix yields header errors instead.
    for (std::size_t i = plain_prefix; i < plain.size(); ++i) {
        Bytes changed = plain;
        changed[i] ^= 0x01;
        EXPECT_EQ(outcome(open_bytes(changed)), "the file is damaged and cannot be trusted") << i;
    }
}

TEST(ProjectTest, ATruncatedFileIsRefusedWithTheRightMessage) {
    const Manifest m = manifest_with_blobs();
    const std::vector<Bytes> blobs = {Bytes(40, 1), Bytes(30, 2), Bytes(3, 3)};
    const Bytes plain = *seal_project(m, blobs, true, true, std::nullopt);
    const Bytes sealed = test::sealed_file(m, blobs, "pw", 64);
    for (const Bytes* file : {&plain, &sealed}) {
        const std::size_t prefix = read_header(*file)->prefix_len;
        for (std::size_t n = 0; n < file->size(); ++n) {
            const std::string got = outcome(
                open_bytes(Bytes(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(n)), "pw"));
            std::string want;
            // Cuts under 14 bytes are not recognised as a project file. A cut inside the rest of
            // the prefix is a header error, and a cut in the body is a length mismatch whose
            // wording differs between plain and sealed.
            if (n < 14)
                want = "not a Pelvor project file";
            else if (n < prefix)
                want = "the project header is malformed: truncated before the header ends";
            else
                want = file == &plain
                           ? "the project data is malformed: the body is not the length the header declares"
                           : "the project data is malformed: the sealed body is not the length the header "
                             "declares";
            ASSERT_EQ(got, want) << n;
        }
        // One extra byte past the end gives the same length message as a cut body.
        Bytes longer = *file;
        longer.push_back(0);
        EXPECT_EQ(
            outcome(open_bytes(longer, "pw")),
            file == &plain
                ? "the project data is malformed: the body is not the length the header declares"
                : "the project data is malformed: the sealed body is not the length the header declares");
    }
}

TEST(ProjectTest, BodyLayoutProblems) {
    const Manifest plain_manifest = test::small_manifest(1);
    const Bytes stored = test::deflated(plain_manifest);
    // Builds a plain file whose header states this manifest length and blob count and whose digest
    // matches the body, so each case reaches the body parser.
    auto file_for = [&](const Bytes& body, std::uint32_t blob_count, std::uint64_t manifest_len) {
        return test::plain_file(test::plain_header(manifest_len, blob_count, body), body);
    };
    // Starts from a body holding only the length-prefixed manifest, lets tail append blob data,
    // then opens the file and returns the outcome.
    auto layout = [&](std::uint32_t blob_count, auto&& tail) {
        Bytes body = test::body_of(stored, {});
        tail(body);
        return outcome(open_bytes(file_for(body, blob_count, stored.size())));
    };
    const std::string data = "the project data is malformed: ";
    EXPECT_EQ(layout(0, [](Bytes&) {}), "ok");
    EXPECT_EQ(layout(0, [](Bytes& b) { b.push_back(0); }), data + "trailing data after the last blob");
    // Three blobs are declared: one of 2 bytes, one empty, then nothing where the third length
    // belongs.
    EXPECT_EQ(layout(3,
                     [](Bytes& b) {
                         test::append_le64(b, 2);
                         test::append(b, {1, 2});
                         test::append_le64(b, 0);
                     }),
              data + "truncated where a length was expected");
    // After one 1-byte blob, the 7 remaining bytes are too few for the next 8-byte length.
    EXPECT_EQ(layout(3,
                     [](Bytes& b) {
                         test::append_le64(b, 1);
                         b.push_back(9);
                         test::append(b, {1, 2, 3, 4, 5, 6, 7});  // only 7 bytes where a length is due
                     }),
              data + "truncated where a length was expected");
    // A length of UINT64_MAX makes offset plus length wrap, and that is reported as overflow.
    EXPECT_EQ(layout(1, [](Bytes& b) { test::append_le64(b, UINT64_MAX); }), data + "offset overflows");
    // A declared length of 4 with only 3 bytes left runs past the end.
    EXPECT_EQ(layout(1,
                     [](Bytes& b) {
                         test::append_le64(b, 4);
                         test::append(b, {1, 2, 3});
                     }),
              data + "a declared length runs past the end");
    // A count of two million is not refused up front; with one length present, reading fails at
    // the second.
    EXPECT_EQ(layout(2000000, [](Bytes& b) { test::append_le64(b, 0); }),
              data + "truncated where a length was expected");
    // The body's first integer disagrees with the header.
    Bytes body = test::body_of(stored, {});
    // Flipping the low bit of the first little-endian byte moves the stored manifest length by
    // one.
    body[0] ^= 1;
    EXPECT_EQ(outcome(open_bytes(file_for(body, 0, stored.size()))),
              data + "manifest length disagrees with the header");

    // References: blob 5 of 5, and an unsafe path.
    Manifest five = test::small_manifest(1);
    five.entries[0].thumbnail = 5;
    const Bytes stored5 = test::deflated(five);
    const Bytes body5 = test::body_of(stored5, {{}, {}, {}, {}, {}});
    // With five blobs the indices run 0 to 4, so thumbnail 5 points past the last blob. This is an
    // unreadable project rather than a layout error.
    EXPECT_EQ(outcome(open_bytes(file_for(body5, 5, stored5.size()))), "the project data could not be read");
    Manifest unsafe = test::small_manifest(1);
    // A path that climbs out with ".." is refused with its own message.
    unsafe.entries[0].path = "../x";
    const Bytes stored_unsafe = test::deflated(unsafe);
    const Bytes body_unsafe = test::body_of(stored_unsafe, {});
    EXPECT_EQ(outcome(open_bytes(file_for(body_unsafe, 0, stored_unsafe.size()))),
              "the project names a file path that is not safe to use");
}

TEST(ProjectTest, ManifestStorage) {
    const Manifest m = test::small_manifest(2);
    // Stored without compression, it reads the same.
    const Bytes cbor = encode_manifest(m);
    const Bytes body = test::body_of(cbor, {});
    ProjectHeader h = test::plain_header(cbor.size(), 0, body);
    // The header is changed after plain_header builds it, and the file still opens, so the
    // compression field is not among the bytes the digest covers.
    h.compression = Compression::None;
    auto opened = open_bytes(test::plain_file(h, body));
    ASSERT_TRUE(opened) << outcome(opened);
    EXPECT_EQ(opened->manifest, m);
    // A broken DEFLATE stream, or a manifest that does not decode, is unreadable.
    Bytes broken = test::deflated(m);
    // Half a DEFLATE stream cannot inflate to a full manifest.
    broken.resize(broken.size() / 2);
    const Bytes broken_body = test::body_of(broken, {});
    EXPECT_EQ(
        outcome(open_bytes(test::plain_file(test::plain_header(broken.size(), 0, broken_body), broken_body))),
        "the project data could not be read");
    // A valid DEFLATE stream of a CBOR item that is not a manifest fails the same way as a broken
    // stream.
    const Bytes not_manifest = *deflate_raw(test::hex("83 01 02 03"), kManifestLimit);
    const Bytes nm_body = test::body_of(not_manifest, {});
    EXPECT_EQ(
        outcome(open_bytes(test::plain_file(test::plain_header(not_manifest.size(), 0, nm_body), nm_body))),
        "the project data could not be read");
}

TEST(ProjectTest, InflateStopsAtItsLimit) {
    const Bytes zeros(1000, 0);
    const Bytes packed = *deflate_raw(zeros, kManifestLimit);
    // The limit caps output bytes: exactly 1000 passes, and 999 fails instead of truncating.
    EXPECT_EQ(inflate_raw(packed, 1000), zeros);
    EXPECT_FALSE(inflate_raw(packed, 999));
    Bytes with_tail = packed;
    test::append(with_tail, {1, 2, 3});
    EXPECT_EQ(inflate_raw(with_tail, 1000), zeros);  // bytes after the stream are ignored
    for (std::size_t n = 0; n < packed.size(); ++n)
        EXPECT_FALSE(inflate_raw(std::span(packed).first(n), 5000)) << n;
    // A limit of 3 makes deflate_raw fail for these 1000 bytes.
    EXPECT_FALSE(deflate_raw(zeros, 3));
}

TEST(ProjectTest, WriterChecksInOrder) {
    const std::vector<Bytes> too_many(2000001);
    Manifest bad = test::small_manifest(1);
    bad.entries[0].path = "/abs";
    // Both faults are present; the blob count is checked first, so too_large is reported.
    EXPECT_EQ(seal_project(bad, too_many, false, false, std::nullopt).error(),
              ContainerError::too_large(2000000));
    EXPECT_EQ(seal_project(bad, {}, false, false, std::nullopt).error(), ContainerError::unsafe_path());
    Manifest unused = test::small_manifest(1);
    const std::vector<Bytes> many(2000000);
    // plan_project takes only sizes, so two million blobs can be planned without holding their
    // bytes.
    auto plan = plan_project(unused, std::vector<std::uint64_t>(2000000, 0), false, false, false);
    ASSERT_TRUE(plan);
    // Each empty blob adds only its 8-byte length: 8 plus the manifest plus 16,000,000.
    EXPECT_EQ(plan->body_len, 8 + plan->stored_manifest.size() + 8ull * 2000000);
    (void)many;
    // A body past 2 TiB is refused before anything is read.
    auto huge =
        plan_project(unused, std::vector<std::uint64_t>{kBodyLimit / 2, kBodyLimit / 2}, false, false, false);
    EXPECT_EQ(huge.error(), ContainerError::too_large(kBodyLimit));
    // Flags need not agree with the blobs.
    Manifest one = test::small_manifest(1);
    const std::vector<Bytes> one_blob = {Bytes{1}};
    // One blob with the thumbnails flag off still writes flags 0, so flags follow the argument,
    // not the blobs.
    auto file = seal_project(one, one_blob, false, false, std::nullopt);
    EXPECT_EQ(read_header(*file)->header.flags, 0u);
}

// A blob source that can change its mind between the two passes.
class ChangingBlobs final : public BlobSource {
public:
    // The first first.size() calls read from first and all later calls from second. This splits
    // the two passes when each pass reads every blob once.
    std::vector<Bytes> first, second;
    int reads = 0;
    std::expected<void, std::string> read(std::uint32_t index, const ChunkSink& sink) override {
        ++reads;
        const Bytes& b = reads <= static_cast<int>(first.size()) ? first[index] : second[index];
        // Bytes reach the sink three at a time, so chunk edges never line up with blob edges. A
        // sink failure stops the read and is returned as it is.
        for (std::size_t at = 0; at < b.size(); at += 3)
            if (auto r = sink(std::span(b).subspan(at, std::min<std::size_t>(3, b.size() - at))); !r)
                return r;
        return {};
    }
};

TEST(ProjectTest, StreamingWriterMatchesMemoryAndCatchesChangedBlobs) {
    const Manifest m = manifest_with_blobs();
    const auto blobs = three_blobs();
    std::vector<std::uint64_t> sizes;
    for (const auto& b : blobs) sizes.push_back(b.size());
    auto plan = plan_project(m, sizes, true, false, false);
    ASSERT_TRUE(plan);
    ChangingBlobs same;
    same.first = same.second = blobs;
    Bytes streamed;
    auto sink = [&](std::span<const std::uint8_t> b) -> std::expected<void, std::string> {
        streamed.insert(streamed.end(), b.begin(), b.end());
        return {};
    };
    ASSERT_TRUE(write_project(*plan, same, std::nullopt, sink));
    // The streamed bytes equal seal_project's output for the same arguments, and plan->file_len
    // predicts their length.
    EXPECT_EQ(streamed, seal_project(m, blobs, true, false, std::nullopt));
    EXPECT_EQ(streamed.size(), plan->file_len);

    // Each failure names the blob that changed.
    const auto changed_blob = [&](ChangingBlobs& source) {
        const auto r = write_project(*plan, source, std::nullopt, sink);
        EXPECT_EQ(r.error().message(), kBlobChanged);
        return r.error().changed_blob;
    };
    ChangingBlobs content;  // the same size, other bytes: caught at the end of that blob
    content.first = content.second = blobs;
    // Same size, one bit flipped in blob 1, seen only in the second pass.
    content.second[1][100] ^= 1;
    EXPECT_EQ(changed_blob(content), 1u);
    ChangingBlobs grown;
    grown.first = grown.second = blobs;
    // Blob 0 is one byte longer than planned during the first pass already.
    grown.first[0].push_back(0);
    EXPECT_EQ(changed_blob(grown), 0u);
    ChangingBlobs shrunk;
    shrunk.first = shrunk.second = blobs;
    // Blob 1 is one byte short in the second pass.
    shrunk.second[1].pop_back();
    EXPECT_EQ(changed_blob(shrunk), 1u);
    ChangingBlobs filled;  // the empty blob has bytes the second time
    filled.first = filled.second = blobs;
    // The empty blob gains a byte in the second pass.
    filled.second[2].push_back(7);
    EXPECT_EQ(changed_blob(filled), 2u);
    // The destination's own failure comes back as it is.
    auto failing = [](std::span<const std::uint8_t>) -> std::expected<void, std::string> {
        return std::unexpected(std::string("disk full"));
    };
    // A sink error is passed through with its own message and no changed_blob.
    const auto full = write_project(*plan, same, std::nullopt, failing);
    EXPECT_EQ(full.error().message(), "disk full");
    EXPECT_EQ(full.error().changed_blob, std::nullopt);
}

class CountingSink final : public BlobSink {
public:
    // Records each begin_blob call as (index, size) and totals the bytes received, so tests check
    // the order and sizes reported.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> begun;
    std::uint64_t bytes = 0;
    std::expected<void, std::string> begin_blob(std::uint32_t i, std::uint64_t size) override {
        begun.emplace_back(i, size);
        return {};
    }
    std::expected<void, std::string> blob_bytes(std::span<const std::uint8_t> b) override {
        bytes += b.size();
        return {};
    }
    std::expected<void, std::string> end_blob() override { return {}; }
};

// A source whose bytes can be changed between the two passes.
class MutableSource final : public ByteSource {
public:
    Bytes bytes;
    std::uint64_t size() const override { return bytes.size(); }
    std::expected<std::size_t, std::string> read_at(std::uint64_t offset,
                                                    std::span<std::uint8_t> out) override {
        // Each call reads through a new MemorySource over the current bytes, so edits made after
        // open are seen by read_blobs.
        return MemorySource(bytes).read_at(offset, out);
    }
};

TEST(ProjectTest, SecondPassNoticesAFileThatChanged) {
    const Manifest m = manifest_with_blobs();
    MutableSource plain;
    plain.bytes = *seal_project(m, three_blobs(), true, false, std::nullopt);
    // open reads what precedes the blobs, so blob_sizes is known before any blob bytes are read.
    auto stream = ProjectStream::open(plain, std::nullopt);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->blob_sizes(), (std::vector<std::uint64_t>{300, 5000, 0}));
    // Ten bytes from the end falls inside blob 1, since blob 2 is empty, and the flip happens
    // after open. The second pass must catch it against the digest.
    plain.bytes[plain.bytes.size() - 10] ^= 1;
    CountingSink sink;
    EXPECT_EQ(stream->read_blobs(plain, sink).error().message(), "the file is damaged and cannot be trusted");

    MutableSource sealed;
    sealed.bytes = test::sealed_file(m, three_blobs(), "pw", 1000);
    auto s2 = ProjectStream::open(sealed, "pw");
    ASSERT_TRUE(s2);
    // read_blobs reads from an unchanged copy, so this second pass succeeds.
    MutableSource copy = sealed;
    CountingSink ok;
    ASSERT_TRUE(s2->read_blobs(copy, ok));
    EXPECT_EQ(ok.begun, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0, 300}, {1, 5000}, {2, 0}}));
    EXPECT_EQ(ok.bytes, 5300u);
    // s3 opens before the last byte is flipped, so the damage is found only when the second pass
    // authenticates it.
    auto s3 = ProjectStream::open(sealed, "pw");
    sealed.bytes[sealed.bytes.size() - 1] ^= 1;
    CountingSink changed;
    EXPECT_EQ(s3->read_blobs(sealed, changed).error().message(),
              "wrong password, or the file has been altered");
}

TEST(ProjectTest, FilesOnDisk) {
    const pelvor::test::TempDir dir;
    const auto missing = dir.path() / "missing.pelvor";
    EXPECT_EQ(outcome(unseal_project(missing, std::nullopt)),
              "could not open the file: No such file or directory (os error 2)");
    EXPECT_EQ(outcome(unseal_project(dir.path(), std::nullopt)),
              "could not read the file: Is a directory (os error 21)");

    const auto good = dir.path() / "good.pelvor";
    const Bytes file = *seal_project(manifest_with_blobs(), three_blobs(), true, false, std::nullopt);
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    auto opened = unseal_project(good, std::nullopt);
    ASSERT_TRUE(opened) << outcome(opened);
    EXPECT_EQ(opened->blobs, three_blobs());

    // Sparse files at the size limit: exactly 8 GiB is read (and is no project), one byte more is not.
    const auto big = dir.path() / "big.pelvor";
    std::ofstream(big).close();
    // A file of exactly kMaxProjectFile passes the size check and fails as not a project because
    // its bytes are all zero. One byte more is refused by size first.
    std::filesystem::resize_file(big, kMaxProjectFile);
    EXPECT_EQ(outcome(unseal_project(big, std::nullopt)), "not a Pelvor project file");
    std::filesystem::resize_file(big, kMaxProjectFile + 1);
    EXPECT_EQ(outcome(unseal_project(big, std::nullopt)), "this project file is too large to open");
}

}  // namespace
}  // namespace pelvor::format
