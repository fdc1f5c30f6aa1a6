/*
 * Tests the project header: a 14-byte lead-in (magic, two-byte format version, four-byte
 * little-endian header length) followed by a CBOR map. It covers how read_header decodes or
 * refuses that region, the range of encoded sizes, and the order in which validate_header reports
 * broken rules. HeaderMap writes the map one field at a time so tests can drop, repeat or retype
 * fields, and lead_in wraps any bytes with any version and length. error_of and the local lambdas
 * turn each result into a message string, so each case is one string comparison.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "format/cbor_writer.hpp"

namespace pelvor::format {
namespace {

using test::Bytes;
using test::hex;

// A plain header whose body_len is exactly manifest_len + 8, the smallest body that holds the
// manifest's length word and the manifest; the digest stays default.
ProjectHeader valid_header() {
    ProjectHeader h;
    h.flags = 0;
    h.compression = Compression::Deflate;
    h.frame_len = 1048576;
    h.manifest_len = 100;
    h.blob_count = 0;
    h.body_len = 108;
    return h;
}

// A sealed header with memory 131072 KiB, time 3 and one lane, the costs the size test calls the
// writer's; salt and nonce stay default.
ProjectHeader sealed_header() {
    ProjectHeader h = valid_header();
    h.flags = kFlagSealed;
    h.kdf = KdfParams{1, 131072, 3, 1, {}, {}};
    return h;
}

// A lead-in with any version and header length, followed by `header` bytes.
Bytes lead_in(std::uint16_t version, std::uint32_t length, const Bytes& header = {}) {
    // The version and length are written as given, and length need not match the bytes that
    // follow; this is how truncated and implausible headers are built.
    Bytes b(kMagic.begin(), kMagic.end());
    b.push_back(static_cast<std::uint8_t>(version));
    b.push_back(static_cast<std::uint8_t>(version >> 8));
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    test::append(b, header);
    return b;
}

// A header map written field by field, so tests can bend it.
struct HeaderMap {
    Bytes out;
    // Pairs go into out without a map head; file() prepends the head once the pair count is known.
    CborWriter w{out};
    int pairs = 0;
    // value is any callable that writes through the CborWriter, so a test can put any type or
    // nesting under a key.
    HeaderMap& field(std::string_view key, auto&& value) {
        w.text(key);
        value(w);
        ++pairs;
        return *this;
    }
    // Writes valid_header's seven fields except the one named by skip, so a test can omit that
    // field or add a bent version of it. The digest is 32 bytes of 7, and no kdf field is written.
    HeaderMap& standard(std::string_view skip = "") {
        const ProjectHeader h = valid_header();
        if (skip != "flags") field("flags", [&](CborWriter& c) { c.unsigned_int(h.flags); });
        if (skip != "compression") field("compression", [](CborWriter& c) { c.text("Deflate"); });
        if (skip != "frame_len") field("frame_len", [&](CborWriter& c) { c.unsigned_int(h.frame_len); });
        if (skip != "manifest_len")
            field("manifest_len", [&](CborWriter& c) { c.unsigned_int(h.manifest_len); });
        if (skip != "blob_count") field("blob_count", [](CborWriter& c) { c.unsigned_int(0); });
        if (skip != "body_len") field("body_len", [&](CborWriter& c) { c.unsigned_int(h.body_len); });
        if (skip != "digest") field("digest", [](CborWriter& c) { c.bytes(Bytes(32, 7)); });
        return *this;
    }
    Bytes file() const {
        Bytes map;
        CborWriter m(map);
        // The head uses the counted pairs, so a pair written without field() must bump pairs by
        // hand or the map will be misread.
        m.map(static_cast<std::uint64_t>(pairs));
        test::append(map, out);
        // The declared header length is exactly the map's size, so the lead-in is consistent
        // unless a test edits it.
        return lead_in(1, static_cast<std::uint32_t>(map.size()), map);
    }
};

// Gives "ok" on success and the user-facing message otherwise.
std::string error_of(const Bytes& file) {
    auto r = read_header(file);
    return r ? "ok" : container_error_message(r.error());
}

TEST(HeaderTest, EncodingHasTheFixedBytes) {
    const Bytes prefix = encode_header(valid_header());
    // The first ten bytes are fixed: the magic, then version 1 as two little-endian bytes.
    EXPECT_EQ(Bytes(prefix.begin(), prefix.begin() + 10), hex("50 45 4C 56 4F 52 1A 00 01 00"));
    // Bytes 10 to 13 hold the header length little-endian; it counts only the map after the
    // 14-byte lead-in.
    const std::uint32_t length = prefix[10] | (prefix[11] << 8) | (prefix[12] << 16) | (prefix[13] << 24);
    EXPECT_EQ(length, prefix.size() - 14);
    EXPECT_EQ(Bytes(prefix.begin() + 14, prefix.begin() + 21), hex("A8 65 66 6C 61 67 73"));
    const Bytes frame_len = hex("69 66 72 61 6D 65 5F 6C 65 6E 1A 00 10 00 00");  // "frame_len" 1048576
    // 1048576 needs CBOR's four-byte argument form (head 1A). Searching rather than indexing
    // leaves the test indifferent to where the field sits.
    EXPECT_NE(std::search(prefix.begin(), prefix.end(), frame_len.begin(), frame_len.end()), prefix.end());
    const Bytes sealed = encode_header(sealed_header());
    for (const char* field : {"64 73 61 6C 74 50", "65 6E 6F 6E 63 65 53", "66 64 69 67 65 73 74 58 20"}) {
        const Bytes b = hex(field);  // "salt" then 0x50, "nonce" then 0x53, "digest" then 0x58 0x20
        EXPECT_NE(std::search(sealed.begin(), sealed.end(), b.begin(), b.end()), sealed.end()) << field;
    }
}

TEST(HeaderTest, WrittenHeadersStayWithinTheirLengthRange) {
    ProjectHeader small = valid_header();
    small.manifest_len = 1;
    small.body_len = 9;
    ProjectHeader large = valid_header();
    large.flags = kFlagThumbnails | kFlagOriginals;
    large.manifest_len = kManifestLimit;
    large.blob_count = kBlobLimit;
    large.body_len = kBodyLimit;
    // Plain maps run from 125 bytes, with lengths 1 and 9, to 141 bytes, with flags set and counts
    // at their limits, which need longer integer arguments.
    EXPECT_EQ(encode_header(small).size() - 14, 125u);
    EXPECT_EQ(encode_header(large).size() - 14, 141u);
    ProjectHeader sealed_small = small;
    sealed_small.flags = kFlagSealed;
    sealed_small.kdf = KdfParams{1, 131072, 3, 1, {}, {}};  // the writer's costs
    ProjectHeader sealed_large = large;
    sealed_large.flags |= kFlagSealed;
    sealed_large.kdf = sealed_small.kdf;
    // Sealing adds the same 76 bytes at both ends (201 - 125 and 217 - 141), because the kdf costs
    // are fixed here.
    EXPECT_EQ(encode_header(sealed_small).size() - 14, 201u);
    EXPECT_EQ(encode_header(sealed_large).size() - 14, 217u);
}

TEST(HeaderTest, EncodedHeadersReadBack) {
    for (ProjectHeader h : {valid_header(), sealed_header()}) {
        // A non-default salt byte and digest byte show these arrays are read back rather than left
        // at their defaults.
        if (h.kdf) h.kdf->salt[3] = 9;
        h.digest[31] = 1;
        const Bytes file = encode_header(h);
        auto r = read_header(file);
        ASSERT_TRUE(r) << container_error_message(r.error());
        EXPECT_EQ(r->header, h);
        // prefix_len covers the lead-in plus the map, so the body starts right after the encoded
        // header.
        EXPECT_EQ(r->prefix_len, file.size());
    }
}

TEST(HeaderTest, LeadInProblems) {
    Bytes bad_magic = encode_header(valid_header());
    bad_magic[0] = 'Q';
    Bytes short_lead_in = lead_in(1, 1);
    // One byte short of the 14-byte lead-in, so it is refused as not a project before any version
    // is read.
    short_lead_in.pop_back();  // 13 bytes
    Bytes zero_byte_off = encode_header(valid_header());
    // Byte 7 is the magic's last byte; changing it alone must still be refused, showing the whole
    // magic is compared.
    zero_byte_off[7] = 1;
    const struct {
        Bytes file;
        const char* message;
    } cases[] = {
        {{}, "not a Pelvor project file"},
        {short_lead_in, "not a Pelvor project file"},
        {bad_magic, "not a Pelvor project file"},
        {zero_byte_off, "not a Pelvor project file"},
        {lead_in(2, 1), "this project was made by a newer Pelvor (format 2, this build reads up to 1)"},
        {lead_in(0, 1), "this project was made by a newer Pelvor (format 0, this build reads up to 1)"},
        {lead_in(1, 0), "the project header is malformed: implausible header length"},
        {lead_in(1, 65537), "the project header is malformed: implausible header length"},
        {lead_in(1, 65536), "the project header is malformed: truncated before the header ends"},
        {lead_in(1, 2, hex("A0")), "the project header is malformed: truncated before the header ends"},
        {lead_in(1, 1, hex("A0")), "the project header is malformed: undecodable"},
    };
    // Version 0 gets the same newer-format message as version 2. Lengths 0 and 65537 are
    // implausible, while 65536 passes that check and then fails as truncated. The file's hex is
    // printed to identify a failing case.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.file), c.message) << util::to_hex(c.file);
}

TEST(HeaderTest, LongestHeaderAndTrailingBytesInsideIt) {
    // A valid map padded to 65536 bytes: the padding is ignored and the body begins after it.
    HeaderMap m;
    m.standard();
    Bytes file = m.file();
    const std::size_t map_len = file.size() - 14;
    // Pads the region to the largest allowed header length, 65536; bytes inside the declared
    // length after the map are skipped, not parsed.
    file.resize(14 + 65536, 0xEE);
    // Rewrites the lead-in's length field to cover the padding.
    for (int i = 0; i < 4; ++i) file[10 + i] = static_cast<std::uint8_t>(65536u >> (8 * i));
    auto r = read_header(file);
    ASSERT_TRUE(r) << error_of(file);
    // 65550 = 14-byte lead-in + 65536 declared bytes, so the body starts at the declared end, not
    // at the end of the map.
    EXPECT_EQ(r->prefix_len, 65550u);
    EXPECT_GT(65536u, map_len);
    file.push_back(0x42);  // a body byte after the header changes nothing
    EXPECT_EQ(read_header(file)->prefix_len, 65550u);
}

TEST(HeaderTest, DecodingVariations) {
    // Builds a map with the given steps and returns read_header's result as a string.
    auto with = [](auto&& build) {
        HeaderMap m;
        build(m);
        return error_of(m.file());
    };
    const std::string undecodable = "the project header is malformed: undecodable";
    // Accepted: no "kdf" at all, an unknown key with any value, byte-string keys, indefinite maps.
    EXPECT_EQ(with([](HeaderMap& m) { m.standard(); }), "ok");
    EXPECT_EQ(with([](HeaderMap& m) {
                  m.standard().field("comment", [](CborWriter& w) {
                      w.map(1);
                      w.text("x");
                      w.array(2);
                      w.float64(0.5);
                      w.null();
                  });
              }),
              "ok");
    // The flags pair is written straight through w, bypassing field(), so pairs is bumped by hand
    // to keep the map head right.
    EXPECT_EQ(with([](HeaderMap& m) {
                  m.standard("flags");
                  m.w.bytes(test::text_bytes("flags"));
                  m.w.unsigned_int(0);
                  ++m.pairs;
              }),
              "ok");
    // Kept for the indefinite-map case at the end of this test.
    Bytes indefinite = HeaderMap().standard().file();
    // Refused: a field twice, missing fields, wrong types and sizes.
    EXPECT_EQ(
        with([](HeaderMap& m) { m.standard().field("flags", [](CborWriter& w) { w.unsigned_int(0); }); }),
        undecodable);
    EXPECT_EQ(with([](HeaderMap& m) { m.standard("digest"); }), undecodable);
    EXPECT_EQ(with([](HeaderMap& m) { m.standard("body_len"); }), undecodable);
    // The digest must be exactly 32 bytes; one byte short or one byte long is refused.
    for (std::size_t size : {31u, 33u})
        EXPECT_EQ(with([&](HeaderMap& m) {
                      m.standard("digest").field("digest", [&](CborWriter& w) { w.bytes(Bytes(size, 1)); });
                  }),
                  undecodable);
    // Compression names are case-sensitive: "deflate" is refused, while "None" below is accepted.
    EXPECT_EQ(with([](HeaderMap& m) {
                  m.standard("compression").field("compression", [](CborWriter& w) { w.text("deflate"); });
              }),
              undecodable);
    EXPECT_EQ(with([](HeaderMap& m) {
                  m.standard("compression").field("compression", [](CborWriter& w) { w.text("None"); });
              }),
              "ok");
    EXPECT_EQ(with([](HeaderMap& m) {
                  m.standard("flags").field("flags", [](CborWriter& w) { w.signed_int(-1); });
              }),
              undecodable);
    // 2^32 is refused as flags, so flags must fit in 32 bits.
    EXPECT_EQ(with([](HeaderMap& m) {
                  m.standard("flags").field("flags", [](CborWriter& w) { w.unsigned_int(4294967296); });
              }),
              undecodable);
    // A kdf field of the wrong type is refused rather than ignored.
    EXPECT_EQ(with([](HeaderMap& m) { m.standard().field("kdf", [](CborWriter& w) { w.unsigned_int(0); }); }),
              undecodable);
    // 200 nested arrays under an unknown key stay within the 256 levels; 300 do not.
    for (int depth : {200, 300}) {
        const std::string outcome = with([&](HeaderMap& m) {
            m.standard().field("deep", [&](CborWriter& w) {
                // depth - 1 one-element arrays around a final empty array give exactly depth
                // levels of nesting.
                for (int i = 0; i < depth - 1; ++i) w.array(1);
                w.array(0);
            });
        });
        EXPECT_EQ(outcome, depth == 200 ? "ok" : undecodable);
    }
    // The same header as an indefinite map.
    Bytes map = hex("BF");
    // Skips the 14-byte lead-in and the one-byte definite map head (15 bytes in all), then wraps
    // the same pairs between CBOR's indefinite-map start (BF) and break (FF).
    test::append(map, Bytes(indefinite.begin() + 15, indefinite.end()));
    map.push_back(0xFF);
    EXPECT_EQ(error_of(lead_in(1, static_cast<std::uint32_t>(map.size()), map)), "ok");
}

TEST(HeaderTest, ValidationRulesInOrder) {
    // Calls validation on a header value directly, without encoding, so these cases test the rules
    // alone.
    const auto header_error = [](ProjectHeader h) {
        auto r = validate_header(h);
        return r ? "ok" : container_error_message(r.error());
    };
    const std::string hdr = "the project header is malformed: ";
    // Sets the sealed header's memory, time and lane costs. The cases below test both sides of
    // each range: memory 8192 to 1048576 KiB, time 1 to 16, lanes 1 to 8.
    auto sealed = [](std::uint32_t m, std::uint32_t t, std::uint32_t p) {
        ProjectHeader h = sealed_header();
        h.kdf->m_kib = m;
        h.kdf->t = t;
        h.kdf->p = p;
        return h;
    };
    // Flags 7 passes and 8 is refused as unknown, so only the low three bits are accepted.
    ProjectHeader flags7 = sealed_header();
    flags7.flags = 7;
    ProjectHeader flags8 = sealed_header();
    flags8.flags = 8;
    flags8.frame_len = 0;  // also wrong: the flag is reported first
    // Keeps the kdf but clears the sealed flag, so the header is plain with a key derivation.
    ProjectHeader kdf_plain = sealed_header();
    kdf_plain.flags = 0;
    ProjectHeader algorithm = sealed_header();
    algorithm.kdf->algorithm = 2;
    // Sets the sealed flag on a header that has no kdf.
    ProjectHeader no_kdf = valid_header();
    no_kdf.flags = kFlagSealed;
    auto with = [](auto change) {
        ProjectHeader h = valid_header();
        change(h);
        return h;
    };
    const struct {
        ProjectHeader header;
        std::string message;
    } cases[] = {
        {flags7, "ok"},
        {flags8, hdr + "unknown flag"},
        {kdf_plain, hdr + "key derivation on a plain container"},
        {algorithm, hdr + "unknown key derivation"},
        {sealed(8192, 1, 1), "ok"},
        {sealed(1048576, 16, 8), "ok"},
        {sealed(8191, 1, 1), hdr + "implausible memory cost"},
        {sealed(1048577, 1, 1), hdr + "implausible memory cost"},
        {sealed(8192, 17, 1), hdr + "implausible time or parallelism cost"},
        {sealed(8192, 0, 1), hdr + "implausible time or parallelism cost"},
        {sealed(8192, 1, 0), hdr + "implausible time or parallelism cost"},
        {sealed(8192, 1, 9), hdr + "implausible time or parallelism cost"},
        {no_kdf, hdr + "encrypted with no key derivation"},
        {with([](ProjectHeader& h) { h.frame_len = 0; }), hdr + "implausible frame length"},
        {with([](ProjectHeader& h) { h.frame_len = 16777216; }), "ok"},
        {with([](ProjectHeader& h) { h.frame_len = 16777217; }), hdr + "implausible frame length"},
        {with([](ProjectHeader& h) { h.manifest_len = 0; }),
         "the file declares more data than is plausible (limit 268435456 bytes)"},
        {with([](ProjectHeader& h) { h.manifest_len = kManifestLimit + 1, h.body_len = kBodyLimit; }),
         "the file declares more data than is plausible (limit 268435456 bytes)"},
        {with([](ProjectHeader& h) { h.blob_count = 2000000; }), "ok"},
        {with([](ProjectHeader& h) { h.blob_count = 2000001; }),
         "the file declares more data than is plausible (limit 2000000 bytes)"},
        {with([](ProjectHeader& h) { h.body_len = kBodyLimit; }), "ok"},
        {with([](ProjectHeader& h) { h.body_len = kBodyLimit + 1; }),
         "the file declares more data than is plausible (limit 2199023255552 bytes)"},
        {with([](ProjectHeader& h) { h.body_len = h.manifest_len + 8; }), "ok"},
        {with([](ProjectHeader& h) { h.body_len = h.manifest_len + 7; }),
         hdr + "manifest longer than the body holding it"},
    };
    // Cases follow the order the rules are checked. Each header breaks one rule, except flags8,
    // which shows the flag check comes before the frame-length check. A manifest_len of 0, or one
    // over kManifestLimit, reports the 268435456 limit, and body_len must be at least manifest_len
    // + 8.
    for (const auto& c : cases) EXPECT_EQ(header_error(c.header), c.message);
}

TEST(HeaderTest, ReadHeaderAppliesTheValidation) {
    ProjectHeader h = valid_header();
    // One over the 2000000 blob limit: an otherwise well-formed header is refused by read_header
    // too.
    h.blob_count = 2000001;
    EXPECT_EQ(error_of(encode_header(h)),
              "the file declares more data than is plausible (limit 2000000 bytes)");
    ProjectHeader plain_with_kdf = valid_header();
    // encode_header writes a kdf on a plain header without complaint, but reading it back is
    // refused, so validation happens on the reading side.
    plain_with_kdf.kdf = KdfParams{1, 8192, 1, 1, {}, {}};
    EXPECT_EQ(error_of(encode_header(plain_with_kdf)),
              "the project header is malformed: key derivation on a plain container");
}

}  // namespace
}  // namespace pelvor::format
