/*
 * Tests the CBOR writer and reader against exact byte encodings and against each other. Writer
 * output is compared byte for byte with hex strings, and the reader is fed well-formed and
 * malformed input to check what it accepts, how deep it nests and which big numbers it takes.
 * CborValue trees are round-tripped through CborItem. When a python3 with the cbor2 module can be
 * found, a manifest is passed each way between that decoder and this code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "fixtures.hpp"
#include "format/cbor_reader.hpp"
#include "format/cbor_writer.hpp"
#include "support/temp_dir.hpp"

namespace pelvor::format {
namespace {

using test::Bytes;
using test::hex;

// Runs `fn` against a writer over a fresh buffer and returns the bytes, so each case starts from
// empty output.
Bytes write(auto&& fn) {
    Bytes out;
    CborWriter w(out);
    fn(w);
    return out;
}

// Each pair of neighbours sits on a change of head length: 23 fits the initial byte (17), while 24
// needs one extra byte (18 18). Negatives carry -1-n, so -25 is stored as 24, giving "38 18", and
// INT64_MIN is stored as 2^63-1, giving "3B 7F FF…".
TEST(CborWriterTest, IntegersTakeTheirShortestForm) {
    const struct {
        std::int64_t value;
        const char* bytes;
    } cases[] = {
        {0, "00"},
        {23, "17"},
        {24, "18 18"},
        {255, "18 FF"},
        {256, "19 01 00"},
        {65535, "19 FF FF"},
        {65536, "1A 00 01 00 00"},
        {4294967295, "1A FF FF FF FF"},
        {4294967296, "1B 00 00 00 01 00 00 00 00"},
        {-1, "20"},
        {-24, "37"},
        {-25, "38 18"},
        {-256, "38 FF"},
        {-257, "39 01 00"},
        {INT64_MIN, "3B 7F FF FF FF FF FF FF FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write([&](CborWriter& w) { w.signed_int(c.value); }), hex(c.bytes)) << c.value;
    // UINT64_MAX lies past any int64_t, so it goes through unsigned_int instead.
    EXPECT_EQ(write([](CborWriter& w) { w.unsigned_int(UINT64_MAX); }), hex("1B FF FF FF FF FF FF FF FF"));
}

// The head byte gives the width: F9 half, FA single, FB double. 65520 is above the half maximum of
// 65504 and so takes a single, and 0.1 has no exact single and so takes a double. Infinities and
// NaN fit in a half.
TEST(CborWriterTest, FloatsTakeTheNarrowestExactWidth) {
    const struct {
        double value;
        const char* bytes;
    } cases[] = {
        {0.0, "F9 00 00"},
        {-0.0, "F9 80 00"},
        {0.5, "F9 38 00"},
        {1.0, "F9 3C 00"},
        {37.25, "F9 50 A8"},
        {65504.0, "F9 7B FF"},
        {5.960464477539063e-8, "F9 00 01"},  // smallest half subnormal
        {100000.0, "FA 47 C3 50 00"},
        {65520.0, "FA 47 7F F0 00"},  // just past the half range
        {3.4028234663852886e38, "FA 7F 7F FF FF"},
        {0.1, "FB 3F B9 99 99 99 99 99 9A"},
        {1.0e300, "FB 7E 37 E4 3C 88 00 75 9C"},
        {std::numeric_limits<double>::infinity(), "F9 7C 00"},
        {-std::numeric_limits<double>::infinity(), "F9 FC 00"},
        {std::numeric_limits<double>::quiet_NaN(), "F9 7E 00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write([&](CborWriter& w) { w.float64(c.value); }), hex(c.bytes)) << c.value;
}

TEST(CborReaderTest, FloatsOfEveryWidthReadBack) {
    for (double v : {0.0, -0.0, 0.5, 37.25, 65504.0, 5.960464477539063e-8, 100000.0, 0.1, 1e300, -2.5e-310}) {
        const Bytes bytes = write([&](CborWriter& w) { w.float64(v); });
        CborReader r(bytes);
        // `back` starts at 1 so that a read which leaves it untouched fails the comparison. The
        // sign is checked apart because -0.0 compares equal to 0.0.
        double back = 1;
        ASSERT_TRUE(r.float64(back)) << v;
        EXPECT_EQ(back, v);
        EXPECT_EQ(std::signbit(back), std::signbit(v));
    }
}

// The valid cases are one to four byte sequences. The invalid ones are two overlong forms, an
// encoded surrogate (ED A0 80), a code point past U+10FFFF, a lone continuation byte, a truncated
// lead byte and FF.
TEST(CborReaderTest, Utf8IsCheckedStrictly) {
    const struct {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"61", true},     {"C3 A9", true},     {"E2 82 AC", true},  {"F0 9F 98 80", true},
        {"C0 AF", false}, {"E0 80 AF", false}, {"ED A0 80", false}, {"F4 90 80 80", false},
        {"80", false},    {"C3", false},       {"FF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(hex(c.bytes)), c.valid) << c.bytes;
}

TEST(CborReaderTest, SkipRefusesWhatIsNotWellFormed) {
    const struct {
        const char* bytes;
        bool ok;
    } cases[] = {
        {"F4", true},
        {"F7", true},
        {"FB 3F F0 00 00 00 00 00 00", true},
        {"F0", false},
        {"F8 20", false},
        {"FF", false},  // other simple values, a stray break
        {"1C", false},
        {"5F 41 00 61 00 FF", false},  // reserved info; a text chunk in bytes
        {"9F 01 02 FF", true},
        {"9F 01 02", false},
        {"1F", false},              // unterminated; indefinite integer
        {"5A FF FF FF FF", false},  // a length past the input
        {"C2 41 01", true},
        {"BF 61 61 01 FF", true},
    };
    for (const auto& c : cases) {
        const Bytes b = hex(c.bytes);
        CborReader r(b);
        // Success alone is not enough: the skip must also reach the end of the input, so a skip
        // that stops early counts as a refusal.
        EXPECT_EQ(r.skip(1) && r.position() == b.size(), c.ok) << c.bytes;
    }
}

TEST(CborReaderTest, NestingStopsAt256Levels) {
    // `depth` wrappers around an innermost empty array (or, for tags, a zero).
    auto nested = [](int depth, std::uint8_t open) {
        Bytes b(static_cast<std::size_t>(depth), open);
        b.push_back(open == 0x81 ? 0x80 : 0x00);
        return b;
    };
    auto skips = [](const Bytes& b) {
        CborReader r(b);
        return r.skip(1);
    };
    EXPECT_TRUE(skips(nested(255, 0x81)));   // 255 one-item arrays around an empty one: 256 levels
    EXPECT_FALSE(skips(nested(256, 0x81)));  // 257
    // Tags are limited like arrays: 256 wrappers around a zero pass, and 257 are refused.
    EXPECT_TRUE(skips(nested(256, 0xC6)));   // tag 6 counts as a level
    EXPECT_FALSE(skips(nested(257, 0xC6)));
    Bytes bignum = hex("C2 41 01");
    EXPECT_TRUE(skips(bignum));
    // Tag 2 around a byte string is a big number and passes. Nested a thousand deep with no byte
    // string inside, it is stopped by the depth limit.
    EXPECT_FALSE(skips(nested(1000, 0xC2)));  // a tag 2 on something else is a level like any tag
}

// unsigned_int(max, v) takes plain integers and tag-2 big numbers whose value is at most `max`. In
// the chunked case the chunks 01 and 00 join to 01 00, which is 256 and no more than FFFF. "1A 00
// 01 00 00" is 65536 and exceeds FFFF, and "38 00" is -1, so both are refused.
TEST(CborReaderTest, IntegersAcceptBigNumbersThatFit) {
    const struct {
        const char* bytes;
        std::uint64_t max;
        bool ok;
        std::uint64_t value;
    } cases[] = {
        {"C2 41 05", 0xFFFFFFFF, true, 5},
        {"C2 48 00 00 00 00 00 00 01 00", 0xFFFFFFFF, true, 256},
        {"C2 51 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 07", UINT64_MAX, true, 7},  // leading zeros
        {"C2 49 01 00 00 00 00 00 00 00 00", UINT64_MAX, false, 0},                         // 2^64
        {"C2 5F 41 01 41 00 FF", 0xFFFF, true, 256},                                        // in chunks
        {"C3 41 00", UINT64_MAX, false, 0},                                                 // -1
        {"C6 C2 41 09", 100, true, 9},  // other tag skipped
        {"C2 01", 100, false, 0},       // not a byte string
        {"1A 00 01 00 00", 0xFFFF, false, 0},
        {"38 00", 100, false, 0},
    };
    for (const auto& c : cases) {
        const Bytes b = hex(c.bytes);
        CborReader r(b);
        std::uint64_t v = 0;
        EXPECT_EQ(r.unsigned_int(c.max, v), c.ok) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.bytes;
        }
    }
    // Tag 3 holds a negative big number -1-n. With n = 2^63-1 this gives -2^63, exactly INT64_MIN.
    const Bytes min = hex("C3 48 7F FF FF FF FF FF FF FF");
    CborReader r(min);
    std::int64_t s = 0;
    ASSERT_TRUE(r.signed_int(s));
    EXPECT_EQ(s, INT64_MIN);
    // A major type 1 head with n = 2^63 means -1-2^63, one below INT64_MIN, so it is refused.
    const Bytes too_small = hex("3B 80 00 00 00 00 00 00 00");
    CborReader r2(too_small);
    EXPECT_FALSE(r2.signed_int(s));
}

// One member of every kind goes in, so encode and parse between them must cover each variant of
// CborValue.
TEST(CborItemTest, TreesEncodeAndReadBack) {
    CborValue v = CborValue::map();
    v.set("name", CborValue::text("a.jpg"))
        .set("width", CborValue::unsigned_int(4000))
        .set("lat", CborValue::float64(37.25))
        .set("neg", CborValue::signed_int(-500))
        .set("raw", CborValue::bytes(hex("00 FF")))
        .set("tagged", CborValue::tag(1, CborValue::unsigned_int(1)))
        .set("list", CborValue::array()
                         .push(CborValue::boolean(true))
                         .push(CborValue::null())
                         .push(CborValue::undefined()));
    const CborItem item = CborItem::encode(v);
    EXPECT_EQ(item.value(), v);
    ASSERT_TRUE(CborItem::parse(item.bytes()));
    ASSERT_NE(v.find("lat"), nullptr);
    EXPECT_EQ(v.find("lat")->real, 37.25);
    EXPECT_EQ(v.find("missing"), nullptr);
    // Indefinite forms read as the same tree.
    const auto lenient = CborItem::parse(hex("BF 61 61 7F 61 78 61 79 FF 61 62 9F 01 FF FF"));
    ASSERT_TRUE(lenient);
    CborValue expected = CborValue::map();
    expected.set("a", CborValue::text("xy")).set("b", CborValue::array().push(CborValue::unsigned_int(1)));
    EXPECT_EQ(lenient->value(), expected);
    // NaN payloads, signalling ones included, survive a read and a write unchanged.
    for (const char* nan : {"FA 7F 80 00 01", "F9 7D 00", "FB 7F F0 00 00 00 00 00 01"}) {
        const auto item = CborItem::parse(hex(nan));
        ASSERT_TRUE(item) << nan;
        const auto again = CborItem::encode(item->value());
        // Writing again must give the input bytes, so both the width and the payload of each NaN
        // are kept.
        EXPECT_EQ(Bytes(again.bytes().begin(), again.bytes().end()), hex(nan));
    }
    EXPECT_FALSE(CborItem::parse(hex("61 FF")));  // invalid UTF-8
    // Two top-level items are refused, so parse requires the input to hold exactly one item.
    EXPECT_FALSE(CborItem::parse(hex("01 02")));  // two items
}

// ---- cross-check with an independent implementation, when one is installed ----

// Debian's interpreter first: another python3 earlier on PATH may lack the module.
const std::string& python_with_cbor2() {
    // The lambda runs once per process. An empty string is returned when neither candidate can
    // import cbor2, which python_cbor2_available reads as absent.
    static const std::string found = [] {
        for (const char* candidate : {"/usr/bin/python3", "python3"})
            if (std::system((std::string(candidate) + " -c 'import cbor2' >/dev/null 2>&1").c_str()) == 0)
                return std::string(candidate);
        return std::string();
    }();
    return found;
}

bool python_cbor2_available() { return !python_with_cbor2().empty(); }

std::string run_python(const std::string& script) {
    const pelvor::test::TempDir dir;
    const auto file = dir / "check.py";
    std::ofstream(file) << script;
    std::string out;
    // With 2>&1, a failing assertion's traceback becomes the returned text and shows up in the
    // test's mismatch message. If popen fails, the result is an empty string.
    if (FILE* p = ::popen((python_with_cbor2() + " " + file.string() + " 2>&1").c_str(), "r")) {
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::string as_hex(std::span<const std::uint8_t> b) { return util::to_hex(b); }

TEST(CborCrossCheckTest, AnIndependentDecoderReadsWhatWeWrite) {
    if (!python_cbor2_available()) GTEST_SKIP() << "python3 with cbor2 is not installed";
    // The values are picked to force each float width (0.1 double, 37.25 half, 100000 single)
    // along with a negative `taken` and non-ASCII text inside `extra`.
    Manifest m = test::small_manifest(1);
    m.settings.blur_threshold = 0.1;
    m.settings.face_threshold = 37.25;
    m.entries[0].taken = -1;
    m.entries[0].sha = std::string(64, 'a');
    m.entries[0].blur = 100000.0;
    CborValue extra = CborValue::map();
    extra.set("name", CborValue::text("Été.jpg"))
        .set("lat", CborValue::float64(-0.5))
        .set("n", CborValue::signed_int(-70000));
    m.entries[0].extra = CborItem::encode(extra);
    m.entries[0].thumbnail = 0;
    m.groups.push_back({{0, 0}, 1, "exact"});
    const Bytes encoded = encode_manifest(m);
    // Python dicts keep insertion order, so the key assertions also fix the order in which the
    // encoder writes fields. similarity_threshold is left as small_manifest sets it, which the
    // script expects to be 10.
    const std::string script =
        "import cbor2, sys\n"
        "b = bytes.fromhex('" +
        as_hex(encoded) +
        "')\n"
        "m = cbor2.loads(b)\n"
        "e = m['entries'][0]\n"
        "assert list(m.keys()) == ['name','created','settings','roots','entries','groups'], m.keys()\n"
        "assert list(e.keys()) == "
        "['root','path','size','sha','phash','taken','blur','bad_shot','extra','kept','thumbnail','original']"
        "\n"
        "assert m['settings'] == {'similarity_threshold': 10, 'blur_threshold': 0.1, 'face_threshold': "
        "37.25}\n"
        "assert e['taken'] == -1 and e['blur'] == 100000.0 and e['phash'] is None and e['thumbnail'] == 0\n"
        "assert e['extra'] == {'name': 'Été.jpg', 'lat': -0.5, 'n': -70000}\n"
        "assert m['groups'] == [{'members': [0, 0], 'suggested': 1, 'kind': 'exact'}]\n"
        "assert cbor2.dumps(m, canonical=False) is not None\n"
        "print('ok')\n";
    EXPECT_EQ(run_python(script), "ok\n");
}

TEST(CborCrossCheckTest, WeReadWhatAnIndependentEncoderWrites) {
    if (!python_cbor2_available()) GTEST_SKIP() << "python3 with cbor2 is not installed";
    // cbor2 writes floats as doubles, and we hand it indefinite containers, byte-string keys,
    // big numbers and tags: all forms the reader must accept.
    const std::string script =
        "import cbor2, sys\n"
        "from cbor2 import CBORTag\n"
        "def indef_map(pairs):\n"
        "    out = b'\\xbf'\n"
        "    for k, v in pairs: out += cbor2.dumps(k) + v\n"
        "    return out + b'\\xff'\n"
        "entry = indef_map([\n"
        "  (b'root', cbor2.dumps(0)), ('path', cbor2.dumps('a/b.jpg')), ('size', cbor2.dumps(2**64-1)),\n"
        "  ('taken', cbor2.dumps(CBORTag(3, b'\\x00\\x05'))), ('blur', cbor2.dumps(0.5)),\n"
        "  ('extra', cbor2.dumps({'k': [1.5, None, CBORTag(1, 5)]})), ('thumbnail', cbor2.dumps(None)),\n"
        "  ('comment', cbor2.dumps({'nested': {'x': [1,2,3]}}))])\n"
        "group = cbor2.dumps({'members': b'\\x00\\x00', 'suggested': CBORTag(2, b'\\x01'), 'kind': 'pair'})\n"
        "top = indef_map([\n"
        "  ('name', cbor2.dumps('Trip')), ('created', cbor2.dumps(-3)),\n"
        "  ('settings', cbor2.dumps({'similarity_threshold': 7, 'blur_threshold': 1.25, 'face_threshold': "
        "0.0})),\n"
        "  ('roots', b'\\x9f' + cbor2.dumps('/p') + b'\\xff'), ('entries', b'\\x81' + entry),\n"
        "  ('groups', b'\\x81' + group)])\n"
        "sys.stdout.write(top.hex())\n";
    // The script prints only hex, which hex() turns back into bytes; an empty result means the
    // script failed.
    const Bytes bytes = hex(run_python(script));
    ASSERT_FALSE(bytes.empty());
    // Decoding must cope with a byte-string key (b'root'), an unknown 'comment' key with nested
    // content, and indefinite containers.
    auto m = decode_manifest(bytes);
    // On failure the script runs again so that its output appears in the message.
    ASSERT_TRUE(m) << run_python(script);
    EXPECT_EQ(m->name, "Trip");
    EXPECT_EQ(m->created, -3);
    EXPECT_EQ(m->settings, (ManifestSettings{7, 1.25, 0.0}));
    EXPECT_EQ(m->roots, std::vector<std::string>{"/p"});
    ASSERT_EQ(m->entries.size(), 1u);
    const Entry& e = m->entries[0];
    EXPECT_EQ(e.path, "a/b.jpg");
    EXPECT_EQ(e.size, UINT64_MAX);
    // Tag 3 over the bytes 00 05 gives -1-5 = -6.
    EXPECT_EQ(e.taken, -6);
    EXPECT_EQ(e.blur, 0.5);
    // `kept` is absent from the entry and `thumbnail` is null; both must read as empty.
    EXPECT_FALSE(e.kept);
    EXPECT_FALSE(e.thumbnail);
    ASSERT_TRUE(e.extra);
    CborValue extra = CborValue::map();
    extra.set("k", CborValue::array()
                       .push(CborValue::float64(1.5))
                       .push(CborValue::null())
                       .push(CborValue::tag(1, CborValue::unsigned_int(5))));
    EXPECT_EQ(e.extra->value(), extra);
    ASSERT_EQ(m->groups.size(), 1u);
    // `members` is given as the byte string 00 00 and `suggested` as tag 2 over 01, and they are
    // expected to read as {0, 0} and 1.
    EXPECT_EQ(m->groups[0], (Group{{0, 0}, 1, "pair"}));
}

}  // namespace
}  // namespace pelvor::format
