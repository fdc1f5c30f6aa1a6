// The photo properties an entry carries as free CBOR: exact bytes on the way out, forgiving but
// all-or-nothing on the way back.
#include "portable/entry_values.hpp"

#include <gtest/gtest.h>

#include "format/cbor_reader.hpp"

namespace pelvor::portable {
namespace {

using format::CborItem;
using format::CborValue;

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

photo::Photo full_photo() {
    photo::Photo p;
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
    return p;
}

TEST(EntryValues, WritesOnlyPresentValuesInFieldOrderAndShortestFloats) {
    EXPECT_EQ(hex(bad_shot_item({}).bytes()), "a0");
    // {"blur": 0.5 as a half float, "faces_closed": 1}
    EXPECT_EQ(hex(bad_shot_item(full_photo().bad_shot).bytes()),
              "a2"
              "64626c7572"
              "f93800"
              "6c66616365735f636c6f736564"
              "01");

    const CborValue extra = extra_item(full_photo()).value();
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < extra.items.size(); i += 2) keys.push_back(extra.items[i].string);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "width", "height", "format", "device", "kind", "lat",
                                              "lon", "measurements", "colour"}));
    EXPECT_EQ(extra.find("kind")->type, CborValue::Type::Null);
    const CborValue* m = extra.find("measurements");
    ASSERT_EQ(m->map_size(), 4u);
    EXPECT_EQ(m->items[0].string, "focus");
    EXPECT_EQ(m->items[6].string, "closed_eyes");

    photo::Photo bare;
    const CborValue empty = extra_item(bare).value();
    EXPECT_EQ(empty.find("measurements")->map_size(), 0u);
    EXPECT_EQ(empty.find("colour")->type, CborValue::Type::Null);
    EXPECT_EQ(empty.find("taken_from_file"), nullptr);
    const CborValue dated_by_file = extra_item(bare, true).value();
    EXPECT_EQ(dated_by_file.map_size(), 11u);
    EXPECT_EQ(dated_by_file.items[20].string, "taken_from_file");
    EXPECT_EQ(dated_by_file.items[21].type, CborValue::Type::Bool);
}

TEST(EntryValues, ReadBackWhatWasWritten) {
    const photo::Photo p = full_photo();
    const ExtraFields x = read_extra(extra_item(p));
    EXPECT_EQ(x.name, "a.jpg");
    EXPECT_EQ(x.width, 4000u);
    EXPECT_EQ(x.height, 3000u);
    EXPECT_EQ(x.format, "jpeg");
    EXPECT_EQ(x.device, "Cam");
    EXPECT_EQ(x.kind, std::nullopt);
    EXPECT_EQ(x.lat, 48.5);
    EXPECT_EQ(x.lon, -2.25);
    EXPECT_EQ(x.measurements, p.measurements);
    EXPECT_EQ(x.colour, p.colour);
    EXPECT_FALSE(x.taken_from_file);
    EXPECT_TRUE(read_extra(extra_item(p, true)).taken_from_file);
    EXPECT_EQ(read_bad_shot(bad_shot_item(p.bad_shot)), p.bad_shot);
}

CborItem item(const CborValue& v) { return CborItem::encode(v); }

TEST(EntryValues, OneFaultDropsTheWholeValue) {
    const auto base = [] {
        CborValue v = CborValue::map();
        v.set("name", CborValue::text("n.jpg"));
        v.set("width", CborValue::unsigned_int(10));
        return v;
    };
    const auto with = [&](std::string key, CborValue value) {
        return item(base().set(std::move(key), std::move(value)));
    };
    CborValue colour_without_coverage = CborValue::map();
    colour_without_coverage.set("hue", CborValue::float64(1.0));
    CborValue measurements_wrong = CborValue::map();
    measurements_wrong.set("faces", CborValue::float64(1.0));

    const std::vector<std::pair<const char*, CborItem>> unusable = {
        {"text for a number", with("height", CborValue::text("12"))},
        {"too wide for 32 bits", with("height", CborValue::unsigned_int(1ULL << 32))},
        {"a key twice", with("width", CborValue::unsigned_int(11))},
        {"colour lacking coverage", with("colour", colour_without_coverage)},
        {"wrong type inside measurements", with("measurements", measurements_wrong)},
        {"null for a plain field", with("format", CborValue::null())},
        {"a number for a flag", with("taken_from_file", CborValue::unsigned_int(1))},
        {"not a map", item(CborValue::array())},
    };
    for (const auto& [why, value] : unusable) {
        const ExtraFields x = read_extra(value);
        EXPECT_EQ(x.name, std::nullopt) << why;
        EXPECT_EQ(x.width, 0u) << why;
    }
    EXPECT_EQ(read_extra(std::nullopt).width, 0u);

    // Null where a value may be absent, unknown keys, and tags on keys and values are fine.
    CborValue lenient = base();
    lenient.set("colour", CborValue::null());
    lenient.set("unknown", CborValue::array());
    lenient.items.push_back(CborValue::tag(55799, CborValue::text("height")));
    lenient.items.push_back(CborValue::tag(1, CborValue::unsigned_int(7)));
    const ExtraFields x = read_extra(item(lenient));
    EXPECT_EQ(x.name, "n.jpg");
    EXPECT_EQ(x.height, 7u);
    EXPECT_EQ(x.colour, std::nullopt);

    CborValue bad_shot = CborValue::map();
    bad_shot.set("blur", CborValue::float64(0.5));
    bad_shot.set("faces", CborValue::unsigned_int(70000));  // over 16 bits
    EXPECT_EQ(read_bad_shot(item(bad_shot)), photo::BadShot{});
}

}  // namespace
}  // namespace pelvor::portable
