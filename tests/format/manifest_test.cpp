/*
 * Tests the manifest's CBOR decoding and encoding by building manifests byte by byte with
 * CborWriter and passing them to decode_manifest. record writes a list of (key, writer) pairs as a
 * map. with and without edit such lists, so one case can swap, add or drop a single entry field.
 * manifest_with_entry puts that entry inside an otherwise fixed manifest, and decode_entry runs
 * the whole decode and returns that entry. Other tests patch encoded bytes directly to probe key
 * forms, trailing data, truncation, duplicate keys and nesting depth.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "format/cbor_writer.hpp"

namespace pelvor::format {
namespace {

using test::Bytes;
using test::hex;

// Writes a record map from (key, writer) pairs, so tests can leave out, repeat or bend fields.
using Field = std::pair<std::string, std::function<void(CborWriter&)>>;

// The map header counts every pair, so a repeated key is written and counted twice; this lets
// tests build maps with duplicate keys.
void record(CborWriter& w, const std::vector<Field>& fields) {
    w.map(fields.size());
    for (const auto& [key, value] : fields) {
        w.text(key);
        value(w);
    }
}

// Each helper returns a lambda that holds its value by copy, so a Field built from a temporary
// stays usable after the call.
auto uint_(std::uint64_t v) {
    return [v](CborWriter& w) { w.unsigned_int(v); };
}
auto int_(std::int64_t v) {
    return [v](CborWriter& w) { w.signed_int(v); };
}
auto text_(std::string v) {
    return [v](CborWriter& w) { w.text(v); };
}
// The hex is parsed once, when the Field is built, and its bytes are written verbatim. This lets a
// test put any item, malformed ones included, where a value belongs.
auto raw_(const char* h) {
    return [b = hex(h)](CborWriter& w) { w.raw(b); };
}

// These are the four keys that EntryFieldsAcceptTheirForms shows are required; dropping any one of
// them makes decoding fail.
std::vector<Field> entry_fields() {
    return {{"root", uint_(0)}, {"path", text_("a.jpg")}, {"size", uint_(5)}, {"taken", int_(7)}};
}

// A manifest whose single entry has the given fields.
Bytes manifest_with_entry(const std::vector<Field>& entry) {
    Bytes out;
    CborWriter w(out);
    // The six top-level keys are written in a fixed order. Other tests slice these bytes by
    // position, skipping the first byte or the first eight, so changing the order or the name
    // value breaks them.
    record(w,
           {{"name", text_("n")},
            {"created", int_(0)},
            {"settings",
             raw_("A3 74 73696D696C61726974795F7468726573686F6C64 00 6E 626C75725F7468726573686F6C64 F9 00 00"
                  " 6E 666163655F7468726573686F6C64 F9 00 00")},
            {"roots", raw_("81 61 72")},
            {"entries",
             [&](CborWriter& x) {
                 // The entries list always holds exactly one entry, which is why decode_entry
                 // reads index 0.
                 x.array(1);
                 record(x, entry);
             }},
            {"groups", raw_("80")}});
    return out;
}

// Any decode failure, whether in the entry or elsewhere in the manifest, becomes nullopt.
std::optional<Entry> decode_entry(const std::vector<Field>& fields) {
    auto m = decode_manifest(manifest_with_entry(fields));
    if (!m) return std::nullopt;
    return m->entries.at(0);
}

// Only the first field with a matching key has its value replaced, in place. A new key is appended
// at the end.
std::vector<Field> with(std::vector<Field> fields, Field extra) {
    for (auto& f : fields)
        if (f.first == extra.first) {
            f.second = extra.second;
            return fields;
        }
    fields.push_back(std::move(extra));
    return fields;
}

// Every field with this key is removed, so duplicates all go.
std::vector<Field> without(std::vector<Field> fields, const std::string& key) {
    std::erase_if(fields, [&](const Field& f) { return f.first == key; });
    return fields;
}

// Only the leading bytes and the trailing group bytes are compared with fixed encodings. This pins
// key order and preferred forms without spelling out the whole manifest.
TEST(ManifestTest, EncodingFollowsTheDeclaredOrderAndPreferredForms) {
    Manifest m;
    m.groups.push_back({{0, 1}, 1, "exact"});
    const Bytes encoded = encode_manifest(m);
    EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 6), hex("A6 64 6E 61 6D 65"));  // A6 64 "name"
    const Bytes group =
        hex("A3 67 6D656D62657273 82 00 01 69 737567676573746564 01 64 6B696E64 65 6578616374");
    EXPECT_EQ(group.size(), 34u);
    // Comparing reversed ranges matches the group against the last 34 bytes of the encoding, since
    // groups is the last key and this group is its only item.
    EXPECT_TRUE(std::equal(group.rbegin(), group.rend(), encoded.rbegin()));
    // Every entry key is written, null for what is absent; "taken" -1 is the single byte 20.
    Entry e;
    e.path = "p";
    e.taken = -1;
    m.entries.push_back(e);
    // Searching for the entry bytes instead of comparing the whole output keeps this check apart
    // from the manifest's other fields.
    const Bytes with_entry = encode_manifest(m);
    const Bytes expected_entry = hex(
        "AC 64 726F6F74 00 64 70617468 61 70 64 73697A65 00 63 736861 F6 65 7068617368 F6 65 74616B656E 20"
        " 64 626C7572 F6 68 6261645F73686F74 F6 65 6578747261 F6 64 6B657074 F4 69 7468756D626E61696C F6"
        " 68 6F726967696E616C F6");
    EXPECT_NE(std::search(with_entry.begin(), with_entry.end(), expected_entry.begin(), expected_entry.end()),
              with_entry.end());
}

TEST(ManifestTest, RoundTripKeepsEveryField) {
    Manifest m = test::small_manifest(3);
    m.settings = {12, 0.1, 37.25};
    m.created = -5;
    m.entries[0].sha = std::string(64, 'f');
    m.entries[0].phash = "0123456789abcdef0123456789abcdef";
    m.entries[0].blur = 0.0;
    m.entries[0].thumbnail = 0;
    m.entries[0].original = 1;
    m.entries[1].kept = false;
    CborValue bad = CborValue::map();
    bad.set("blur", CborValue::float64(0.25)).set("faces", CborValue::unsigned_int(2));
    // bad_shot and extra take items built by CborItem::encode, so the round trip covers one held
    // map with contents and one empty held map.
    m.entries[1].bad_shot = CborItem::encode(bad);
    m.entries[2].extra = CborItem::encode(CborValue::map());
    // The second group names member 1 twice, and the round trip still expects equality.
    m.groups = {{{0, 1, 2}, 2, "similar"}, {{1, 1}, 0, "pair"}};
    const auto back = decode_manifest(encode_manifest(m));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, m);
}

TEST(ManifestTest, EntryFieldsAcceptTheirForms) {
    const auto base = entry_fields();
    // Missing "kept" is false, null and undefined optional fields are absent, and leaving them out is the
    // same.
    const auto bare = decode_entry(base);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->kept);
    auto nulls = base;
    // extra gets undefined (F7) and the rest get null (F6), so both absent forms are covered.
    for (const char* key : {"sha", "phash", "blur", "bad_shot", "extra", "thumbnail", "original"})
        nulls.emplace_back(key, raw_(std::string(key) == "extra" ? "F7" : "F6"));
    EXPECT_EQ(decode_entry(nulls), bare);

    // Each case sets one field on the base entry and states whether the whole manifest should
    // decode. The key is streamed on failure so a failing case can be told apart.
    const struct {
        Field field;
        bool ok;
    } cases[] = {
        {{"blur", uint_(0)}, false},
        {{"blur", raw_("F9 00 00")}, true},
        {{"root", int_(-1)}, false},
        {{"root", uint_(4294967296)}, false},
        {{"size", uint_(UINT64_MAX)}, true},
        {{"taken", int_(-1)}, true},
        {{"taken", raw_("C3 41 00")}, true},  // big number -1
        {{"taken", raw_("1B 80 00 00 00 00 00 00 00")}, false},
        {{"path", raw_("41 61")}, false},                // bytes for text
        {{"path", raw_("7F 61 61 62 2F 62 FF")}, true},  // text in chunks
        {{"path", raw_("C6 61 61")}, true},              // tag skipped
        {{"kept", raw_("F6")}, false},
        {{"kept", raw_("F5")}, true},
        {{"thumbnail", raw_("C2 41 03")}, true},
        {{"extra", raw_("C1 9F 01 FF")}, true},  // any item, tags included
        {{"extra", raw_("F0")}, false},          // a simple value other than the four
        {{"extra", raw_("61 FF")}, false},       // invalid UTF-8 inside a held item
        {{"sha", raw_("F8 20")}, false},
        {{"comment", raw_("A1 61 61 A1 61 62 80")}, true},  // unknown key with a nested map
        {{"comment", raw_("FF")}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_entry(with(base, c.field)).has_value(), c.ok) << c.field.first;
    // These check decoded values as well as acceptance: -1 for taken, 0.0 for the half-precision
    // blur, and extra kept as its exact bytes, tag included.
    EXPECT_EQ(decode_entry(with(base, {"taken", int_(-1)}))->taken, -1);
    EXPECT_EQ(decode_entry(with(base, {"blur", raw_("F9 00 00")}))->blur, 0.0);
    const auto held = decode_entry(with(base, {"extra", raw_("C1 9F 01 FF")}))->extra;
    EXPECT_EQ(Bytes(held->bytes().begin(), held->bytes().end()), hex("C1 9F 01 FF"));
    // Each required key, removed alone, makes decoding fail.
    for (const char* required : {"root", "path", "size", "taken"})
        EXPECT_FALSE(decode_entry(without(base, required))) << required;
    // A duplicate optional key is refused even though both copies agree.
    auto twice = base;
    twice.emplace_back("kept", raw_("F5"));
    twice.emplace_back("kept", raw_("F5"));
    EXPECT_FALSE(decode_entry(twice));
}

TEST(ManifestTest, KeysAreShortDefiniteTextOrBytes) {
    // Builds a seven-pair map: the test key with value 0 first, then the six pairs of a good
    // manifest without its own map header. Only the extra key can make it fail, so an accepted key
    // must be ignored as unknown.
    auto manifest_with_key = [](const Bytes& key) {
        Bytes out = hex("A7");
        test::append(out, key);
        test::append(out, hex("00"));
        const Bytes rest = manifest_with_entry(entry_fields());
        test::append(out, Bytes(rest.begin() + 1, rest.end()));
        return decode_manifest(out).has_value();
    };
    // The key text is padded with 'k' to the declared length. 4096 bytes is accepted and 5000
    // refused.
    Bytes long_key = hex("79 13 88");  // text of 5000 bytes
    long_key.resize(long_key.size() + 5000, 'k');
    Bytes max_key = hex("79 10 00");  // 4096 bytes
    max_key.resize(max_key.size() + 4096, 'k');
    EXPECT_TRUE(manifest_with_key(max_key));
    EXPECT_FALSE(manifest_with_key(long_key));
    EXPECT_FALSE(manifest_with_key(hex("7F 61 61 FF")));  // indefinite
    // An integer key is refused.
    EXPECT_FALSE(manifest_with_key(hex("01")));
    EXPECT_TRUE(manifest_with_key(hex("C6 61 6B")));  // tag on a key skipped
    // A byte-string key names the field like a text key.
    Bytes b = hex("A6 44 6E616D65 61 78");
    // The good manifest is appended after its first eight bytes, so the new pair stands in for the
    // original name pair and the count of six still holds.
    const Bytes rest = manifest_with_entry(entry_fields());
    test::append(b, Bytes(rest.begin() + 8, rest.end()));  // past A6 64 "name" 61 "n"
    auto m = decode_manifest(b);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "x");
}

TEST(ManifestTest, WholeManifestRules) {
    const Bytes good = manifest_with_entry(entry_fields());
    Bytes trailing = good;
    test::append(trailing, hex("FF FF 00"));
    // Bytes after the first complete item are ignored, even ones that could not start a valid
    // item.
    EXPECT_EQ(decode_manifest(trailing), decode_manifest(good));
    // A tag in front of the top-level map is accepted.
    Bytes tagged = hex("D9 D9 F7");
    test::append(tagged, good);
    EXPECT_TRUE(decode_manifest(tagged));
    // An array of the six values instead of a map.
    EXPECT_FALSE(decode_manifest(hex("86 61 6E 00 A0 80 80 80")));
    // Cut anywhere, it fails.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(decode_manifest(std::span(good).first(n))) << n;
    // Empty lists, and lists given as empty byte strings.
    Manifest empty;
    // An empty manifest encodes and decodes.
    EXPECT_TRUE(decode_manifest(encode_manifest(empty)));
    Bytes as_bytes = encode_manifest(empty);
    as_bytes[as_bytes.size() - 1] = 0x40;  // "groups": h''
    EXPECT_TRUE(decode_manifest(as_bytes));
    // 0x41 declares a one-byte byte string, and the pushed 0x00 supplies that byte.
    as_bytes.back() = 0x41;
    as_bytes.push_back(0x00);  // non-empty byte string for a list of groups
    EXPECT_FALSE(decode_manifest(as_bytes));
    // "groups" twice.
    Bytes twice = encode_manifest(empty);
    // Raising the header to seven pairs counts the appended pair, so the duplicate "groups" key is
    // the only fault.
    twice[0] = 0xA7;
    test::append(twice, hex("66 67726F757073 80"));
    EXPECT_FALSE(decode_manifest(twice));
}

// This relies on the encoding ending with the empty groups array; its last byte is rewritten into
// a one-item array header that the group map below completes.
TEST(ManifestTest, GroupMembersMayBeAByteString) {
    Bytes out;
    CborWriter w(out);
    Manifest m = test::small_manifest(2);
    Bytes base = encode_manifest(m);
    base.back() = 0x81;  // "groups": [group]
    record(w, {{"members", raw_("42 00 01")}, {"suggested", uint_(1)}, {"kind", text_("exact")}});
    test::append(base, out);
    auto back = decode_manifest(base);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->groups.at(0).members, (std::vector<std::uint32_t>{0, 1}));
    // The roots value is swapped for a byte string, which is refused: the byte-string form holds
    // for members but not for roots.
    Bytes roots_as_bytes = encode_manifest(m);
    const Bytes roots = hex("65 726F6F7473 81 67 2F70686F746F73");  // "roots": ["/photos"]
    auto at = std::search(roots_as_bytes.begin(), roots_as_bytes.end(), roots.begin(), roots.end());
    ASSERT_NE(at, roots_as_bytes.end());
    const Bytes replacement = hex("65 726F6F7473 41 00");
    // erase returns the position where the roots pair was, so the replacement goes in exactly
    // there.
    at = roots_as_bytes.erase(at, at + static_cast<std::ptrdiff_t>(roots.size()));
    roots_as_bytes.insert(at, replacement.begin(), replacement.end());
    EXPECT_FALSE(decode_manifest(roots_as_bytes));
}

TEST(ManifestTest, NestingInsideExtraIsLimited) {
    // Wraps an empty array in depth minus one single-item arrays, giving an item nested depth
    // levels deep; for example, depth 3 gives "81 81 80".
    auto nested = [](int depth) {
        std::string h;
        for (int i = 0; i < depth - 1; ++i) h += "81 ";
        return h + "80";
    };
    // 200 levels are accepted and 300 refused, so the decoder's nesting limit lies between them.
    const std::string at200 = nested(200), at300 = nested(300);
    EXPECT_TRUE(decode_entry(with(entry_fields(), {"extra", raw_(at200.c_str())})));
    EXPECT_FALSE(decode_entry(with(entry_fields(), {"extra", raw_(at300.c_str())})));
}

}  // namespace
}  // namespace pelvor::format
