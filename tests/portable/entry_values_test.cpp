// The photo properties an entry carries as free CBOR: exact bytes on the way out, forgiving but
// all-or-nothing on the way back.
#include "portable/entry_values.hpp"

#include <gtest/gtest.h>

#include "format/cbor_reader.hpp"

namespace pelvor::portable {
namespace {

using format::CborItem;
using format::CborValue;

// Gives lower-case hex, two digits per byte with the high nibble first, so byte 0xa0 becomes "a0";
// used to compare encoded CBOR with fixed byte strings.
std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Fills every field the extra item writes, plus a bad shot, so the fixed bytes below cover each
// key.
photo::Record full_record() {
    photo::Record r;
    photo::Photo& p = r.photo;
    p.name = "a.jpg";
    p.width = 4000;
    p.height = 3000;
    p.format = "jpeg";
    p.device = "Cam";
    p.lat = 48.5;
    p.lon = -2.25;
    p.measurements.focus = 0.1;  // needs a double
    p.measurements.soft_share = 0.5f;
    p.measurements.faces = 2;
    p.measurements.closed_eyes = 0.25f;
    p.colour = photo::Colour{120.0f, 0.75f};
    p.bad_shot.blur = 0.5f;
    p.bad_shot.faces_closed = 1;
    return r;
}

// The bytes projects have always held for the record above, with and without its date from the
// file: a field added since leaves them as they were.
constexpr std::string_view kExtraBytes =
    "646e616d6565612e6a7067657769647468190fa066686569676874190bb866666f726d6174646a706567666465766963"
    "656343616d646b696e64f6636c6174f95210636c6f6ef9c0806c6d6561737572656d656e7473a465666f637573fb3fb9"
    "99999999999a6a736f66745f7368617265f93800656661636573026b636c6f7365645f65796573f9340066636f6c6f75"
    "72a263687565f9578068636f766572616765f93a00";
// Appended after kExtraBytes when taken_from_file is set; the map header then counts one more
// pair.
constexpr std::string_view kTakenFromFile = "6f74616b656e5f66726f6d5f66696c65f5";

TEST(EntryValues, WritesOnlyPresentValuesInFieldOrderAndShortestFloats) {
    // A bad shot with no values is written as an empty map.
    EXPECT_EQ(hex(bad_shot_item({}).bytes()), "a0");
    // {"blur": 0.5 as a half float, "faces_closed": 1}
    EXPECT_EQ(hex(bad_shot_item(full_record().photo.bad_shot).bytes()),
              "a2"
              "64626c7572"
              "f93800"
              "6c66616365735f636c6f736564"
              "01");

    photo::Record r = full_record();
    // The leading byte is the map header: 10 pairs here, 11 once taken_from_file is set and 12
    // with modified as well, matching the ten keys an empty record writes below.
    EXPECT_EQ(hex(extra_item(r).bytes()), "aa" + std::string(kExtraBytes));
    r.taken_from_file = true;
    EXPECT_EQ(hex(extra_item(r).bytes()), "ab" + std::string(kExtraBytes) + std::string(kTakenFromFile));
    // The file's age travels last, as a signed number: {"modified": -2}
    r.modified = -2;
    EXPECT_EQ(hex(extra_item(r).bytes()), "ac" + std::string(kExtraBytes) + std::string(kTakenFromFile) +
                                              "686d6f646966696564"
                                              "21");
    // The turned photo hashes after it, as three texts of 32 digits like the entry's own.
    r.turned = std::array<u128, 3>{1, u128{0xab} << 120, ~u128{0}};
    // Decoded back to a value so the turned hashes can be checked by key rather than as bytes.
    const CborValue with_turned = extra_item(r).value();
    ASSERT_NE(with_turned.find("turned"), nullptr);
    const CborValue& turned = *with_turned.find("turned");
    ASSERT_EQ(turned.type, CborValue::Type::Array);
    ASSERT_EQ(turned.items.size(), 3u);
    // Each hash is 32 lower-case hex digits, zero-padded on the left with the high digit first, so
    // 0xab shifted left by 120 puts "ab" at the front.
    EXPECT_EQ(turned.items[0].string, "00000000000000000000000000000001");
    EXPECT_EQ(turned.items[1].string, "ab000000000000000000000000000000");
    EXPECT_EQ(turned.items[2].string, std::string(32, 'f'));
    // items holds keys and values alternately, so index 24 is the thirteenth key: turned comes
    // after all twelve others.
    EXPECT_EQ(with_turned.items[2 * 12].string, "turned");

    const CborValue empty = extra_item(photo::Record{}).value();
    // Even an empty record writes its ten fixed keys, with kind and colour as null and
    // measurements as an empty map; the three optional keys are left out.
    EXPECT_EQ(empty.map_size(), 10u);
    EXPECT_EQ(empty.find("kind")->type, CborValue::Type::Null);
    EXPECT_EQ(empty.find("measurements")->map_size(), 0u);
    EXPECT_EQ(empty.find("colour")->type, CborValue::Type::Null);
    EXPECT_EQ(empty.find("taken_from_file"), nullptr);
    EXPECT_EQ(empty.find("modified"), nullptr);
    EXPECT_EQ(empty.find("turned"), nullptr);
}

TEST(EntryValues, ReadBackWhatWasWritten) {
    photo::Record r = full_record();
    photo::Record expected;
    for (const bool from_file : {false, true})
        for (const auto modified : {std::optional<std::int64_t>(), std::optional<std::int64_t>(1'700'000'000),
                                    std::optional<std::int64_t>(-5)}) {
            r.taken_from_file = from_file;
            r.modified = modified;
            r.turned.reset();
            // Turned hashes are set only when modified is, and are built from it; the -5 case
            // casts a negative number into the high half.
            if (modified) r.turned = std::array<u128, 3>{static_cast<u128>(*modified) << 64, 7, ~u128{0} - 1};
            expected.photo = r.photo;
            expected.photo.bad_shot = {};  // travels on its own
            expected.taken_from_file = from_file;
            expected.modified = modified;
            expected.turned = r.turned;
            EXPECT_EQ(read_extra(extra_item(r)), expected) << from_file << " " << modified.value_or(0);
        }
    EXPECT_EQ(read_bad_shot(bad_shot_item(r.photo.bad_shot)), r.photo.bad_shot);
}

CborItem item(const CborValue& v) { return CborItem::encode(v); }

TEST(EntryValues, OneFaultDropsTheWholeValue) {
    const auto base = [] {
        CborValue v = CborValue::map();
        v.set("name", CborValue::text("n.jpg"));
        v.set("width", CborValue::unsigned_int(10));
        return v;
    };
    // Builds the base map and adds one more key, so passing "width" gives the map that key a
    // second time.
    const auto with = [&](std::string key, CborValue value) {
        return item(base().set(std::move(key), std::move(value)));
    };
    // Colour needs both hue and coverage, so a map with only hue is a fault.
    CborValue colour_without_coverage = CborValue::map();
    colour_without_coverage.set("hue", CborValue::float64(1.0));
    // faces is a count, so a float is a fault even when it holds a whole number.
    CborValue measurements_wrong = CborValue::map();
    measurements_wrong.set("faces", CborValue::float64(1.0));

    // Each case is the valid base with exactly one fault, and each must leave read_extra with a
    // default Record, not a partly filled one.
    const std::vector<std::pair<const char*, CborItem>> unusable = {
        {"text for a number", with("height", CborValue::text("12"))},
        {"too wide for 32 bits", with("height", CborValue::unsigned_int(1ULL << 32))},
        {"a key twice", with("width", CborValue::unsigned_int(11))},
        {"colour lacking coverage", with("colour", colour_without_coverage)},
        {"wrong type inside measurements", with("measurements", measurements_wrong)},
        {"null for a plain field", with("format", CborValue::null())},
        {"a number for a flag", with("taken_from_file", CborValue::unsigned_int(1))},
        {"a text for the file's age", with("modified", CborValue::text("1"))},
        {"two turned hashes",
         with("turned", CborValue::array().push(CborValue::text("01")).push(CborValue::text("02")))},
        {"a turned hash that is no number", with("turned", CborValue::array()
                                                               .push(CborValue::text("01"))
                                                               .push(CborValue::text("xyz"))
                                                               .push(CborValue::text("03")))},
        {"not a map", item(CborValue::array())},
    };
    for (const auto& [why, value] : unusable) EXPECT_EQ(read_extra(value), photo::Record{}) << why;
    // A missing item also reads as the default Record.
    EXPECT_EQ(read_extra(std::nullopt), photo::Record{});

    // Null where a value may be absent, unknown keys, and tags on keys and values are fine.
    CborValue lenient = base();
    lenient.set("colour", CborValue::null());
    lenient.set("modified", CborValue::null());
    lenient.set("turned", CborValue::null());
    lenient.set("unknown", CborValue::array());
    // Pushed straight into the flat key/value list, so both the key and the value carry a tag; the
    // reader looks through both and reads height as 7.
    lenient.items.push_back(CborValue::tag(55799, CborValue::text("height")));
    lenient.items.push_back(CborValue::tag(1, CborValue::unsigned_int(7)));
    const photo::Record x = read_extra(item(lenient));
    EXPECT_EQ(x.photo.name, "n.jpg");
    EXPECT_EQ(x.photo.width, 10u);
    EXPECT_EQ(x.photo.height, 7u);
    EXPECT_EQ(x.photo.colour, std::nullopt);
    EXPECT_EQ(x.modified, std::nullopt);
    EXPECT_EQ(x.turned, std::nullopt);

    CborValue bad_shot = CborValue::map();
    bad_shot.set("blur", CborValue::float64(0.5));
    bad_shot.set("faces", CborValue::unsigned_int(70000));  // over 16 bits
    // One value out of range empties the whole bad shot, so the valid blur is lost with it.
    EXPECT_EQ(read_bad_shot(item(bad_shot)), photo::BadShot{});
}

}  // namespace
}  // namespace pelvor::portable
