// Writes valid project files and manifests as the fuzzers' starting corpus.
#include <fstream>
#include <iostream>
#include <string>

#include "format/container.hpp"
#include "format/deflate.hpp"
#include "format/frame_sealer.hpp"
#include "util/sha256.hpp"

using namespace pelvor::format;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Writes the bytes as a file named name inside dir, in binary mode so no byte is translated.
void save(const std::string& dir, const std::string& name, const Bytes& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A manifest that fills the optional fields: hash, blur, free-form extra data holding text and a
// float, a thumbnail index and one group. The corpus therefore starts with these shapes already
// present.
Manifest sample() {
    Manifest m;
    m.name = "seed";
    m.created = 1700000000;
    m.settings = {10, 0.5, 0.25};
    m.roots = {"/photos"};
    for (int i = 0; i < 3; ++i) {
        Entry e;
        e.path = "2024/p" + std::to_string(i) + ".jpg";
        e.size = 100 + static_cast<std::uint64_t>(i);
        e.sha = std::string(64, 'a');
        e.taken = -1;
        e.blur = 0.1;
        CborValue extra = CborValue::map();
        extra.set("name", CborValue::text("p.jpg")).set("lat", CborValue::float64(37.25));
        e.extra = CborItem::encode(extra);
        e.thumbnail = static_cast<std::uint32_t>(i);
        e.kept = i == 0;
        m.entries.push_back(e);
    }
    // One group holding entries 0, 1 and 2.
    m.groups = {{{0, 1, 2}, 0, "similar"}};
    return m;
}

// Builds a sealed file by hand with the cheapest costs the reader fuzzer will derive for (8192
// KiB, one pass, one lane) and the password pw, so that seed opens quickly under fuzzing.
Bytes sealed_cheaply(const Manifest& m, const std::vector<Bytes>& blobs, std::uint32_t frame_len) {
    const Bytes stored = *deflate_raw(encode_manifest(m), kManifestLimit);
    Bytes body;
    // Each length is written as 8 little-endian bytes ahead of the manifest and ahead of each
    // blob, the body layout the reader walks.
    auto le64 = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) body.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    le64(stored.size());
    body.insert(body.end(), stored.begin(), stored.end());
    for (const auto& b : blobs) {
        le64(b.size());
        body.insert(body.end(), b.begin(), b.end());
    }
    ProjectHeader h;
    h.flags = kFlagSealed | kFlagThumbnails;
    h.kdf = KdfParams{1, 8192, 1, 1, {}, {}};
    h.frame_len = frame_len;
    h.manifest_len = stored.size();
    h.blob_count = static_cast<std::uint32_t>(blobs.size());
    h.body_len = body.size();
    h.digest = pelvor::util::sha256(body);
    Bytes file = encode_header(h);
    const Bytes prefix = file;
    // The sealer authenticates the encoded header as its prefix, so an altered header makes the
    // frames fail to open.
    FrameSealer sealer(*derive_key("pw", *h.kdf), h.kdf->nonce, prefix);
    // Cuts the body into frame_len pieces; only the final piece is sealed as last, and an exact
    // multiple makes no empty trailing frame.
    for (std::size_t at = 0; at < body.size(); at += frame_len) {
        const std::size_t n = std::min<std::size_t>(frame_len, body.size() - at);
        const std::span<const std::uint8_t> piece(body.data() + at, n);
        const Bytes sealed =
            at + n == body.size() ? sealer.seal_last_frame(piece) : sealer.seal_next_frame(piece);
        file.insert(file.end(), sealed.begin(), sealed.end());
    }
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds <folder>\n";
        return 2;
    }
    const std::string dir = argv[1];
    const Manifest m = sample();
    // Blobs of 20, 3 and 0 bytes, so a zero-length blob is covered.
    const std::vector<Bytes> blobs = {Bytes(20, 1), Bytes(3, 2), Bytes{}};
    // No password is given, so both of these seeds are plain files.
    save(dir, "plain", *seal_project(m, blobs, true, false, std::nullopt));
    save(dir, "plain-empty", *seal_project(Manifest{}, {}, false, false, std::nullopt));
    // 64-byte frames make this small body span more than one frame, so the seed holds non-last
    // frames as well as a last one.
    save(dir, "sealed", sealed_cheaply(m, blobs, 64));
    save(dir, "manifest", encode_manifest(m));
    // The first entry's extra item as raw CBOR bytes, a seed for the free-form item parser.
    const auto item = m.entries[0].extra->bytes();
    save(dir, "item", Bytes(item.begin(), item.end()));
    return 0;
}
