/*
 * Tests the JSON form of scan records. The writers must print exact text with a fixed key order.
 * read_record_json, wrapped by read, must accept that text, objects with keys in any order and
 * positional arrays, and must refuse each malformed variant. bare_photo fills only the required
 * fields. full_record sets every optional value, including 128-bit hashes wider than 64 bits. A
 * randomised test then writes and reads 3000 generated records and checks that the results are
 * stable.
 */
#include "scan/record_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace pelvor;
using photo::Photo;
using photo::Record;

namespace {

// The quotes in path and name exercise string escaping. The negative taken checks signed output.
// preview reuses path because it is required.
Photo bare_photo() {
    Photo p;
    p.path = "/pics/a \"b\".jpg";
    p.name = "a \"b\".jpg";
    p.size = 1234;
    p.width = 40;
    p.height = 30;
    p.taken = -5;
    p.preview = p.path;
    p.format = "JPG";
    return p;
}

// The values are chosen for their printed forms: 1e17 and 2e-7 need exponent notation, 1.0f needs
// a trailing ".0", the device holds a tab, phash is the u128 maximum, and turned has a bit above
// 64.
Record full_record() {
    Record r;
    Photo& p = r.photo;
    p = bare_photo();
    p.blur = 12.5;
    p.preview = "/cache/previews/x.jpg";
    p.thumb = "/cache/previews/y.jpg";
    p.measurements.focus = 0.1;
    p.measurements.face_sharpness = 1e17;
    p.measurements.soft_share = 1.0f;
    p.measurements.faces = 3;
    p.measurements.faces_closed = 0;
    p.measurements.closed_eyes = 0.25f;
    p.measurements.underexposed = 2e-7f;
    p.measurements.overexposed = 0.0f;
    p.bad_shot.blur = 0.5f;
    p.bad_shot.faces = 1;
    p.library = true;
    p.missing = true;
    p.lat = -33.8688;
    p.lon = 151.2093;
    p.preview_dims = std::pair{1920u, 1080u};
    p.device = "Cam\tX";
    p.colour = photo::Colour{210.5f, 0.1f};
    p.kind = "CR3";
    r.sha = std::string(64, 'a');
    r.phash = ~static_cast<u128>(0);
    r.turned = std::array<u128, 3>{0, static_cast<u128>(1) << 100, 7};
    r.taken_from_file = true;
    r.modified = -1;
    return r;
}

std::string text_of(const Record& r) {
    std::string s;
    scan::write_record_json(r, s);
    return s;
}

// After one record, finish must find nothing but the end of the text, so trailing input makes the
// read fail. A JsonError thrown there becomes the error message.
std::expected<Record, std::string> read(std::string_view text) {
    util::JsonReader reader(text);
    auto r = scan::read_record_json(reader);
    if (r) {
        try {
            reader.finish();
        } catch (const util::JsonError& e) {
            return std::unexpected(e.what());
        }
    }
    return r;
}

// Replaces only the first occurrence of from. If the pattern is missing, a non-fatal failure is
// recorded and the text is returned unchanged, so a stale edit cannot pass unnoticed.
std::string replaced(std::string s, std::string_view from, std::string_view to) {
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

}  // namespace

TEST(RecordJson, BarePhotoCarriesAllKeysInOrder) {
    std::string s;
    // Absent optionals print as null, empty measurements and bad_shot print as {}, and every key
    // appears even when its value is null.
    scan::write_photo_json(bare_photo(), s);
    EXPECT_EQ(
        s,
        R"({"path":"/pics/a \"b\".jpg","name":"a \"b\".jpg","size":1234,"width":40,"height":30,"taken":-5,)"
        R"("blur":null,"preview":"/pics/a \"b\".jpg","thumb":null,"measurements":{},"bad_shot":{},)"
        R"("library":false,"missing":false,"lat":null,"lon":null,"preview_dims":null,"format":"JPG",)"
        R"("device":null,"colour":null,"kind":null})");

    Record r;
    r.photo = bare_photo();
    // Measurements that are set, even to zero, appear as keys; unset ones are left out of the
    // object.
    r.photo.measurements.faces = 0;
    r.photo.measurements.faces_closed = 0;
    const auto text = text_of(r);
    EXPECT_NE(text.find(R"("measurements":{"faces":0,"faces_closed":0},)"), std::string::npos);
    EXPECT_TRUE(text.ends_with(R"(,"kind":null},"sha":null,"phash":null})")) << text;  // no "turned" key
}

TEST(RecordJson, FullRecordWritesExactFormsAndRoundTrips) {
    const Record r = full_record();
    const auto text = text_of(r);
    // Each fragment pins one printed form. Whole floats keep ".0", very large and very small
    // values use exponents, and 128-bit values print in full decimal.
    for (auto part :
         {R"("measurements":{"focus":0.1,"face_sharpness":1e+17,"soft_share":1.0,"faces":3,)"
          R"("faces_closed":0,"closed_eyes":0.25,"underexposed":2e-7,"overexposed":0.0})",
          R"("bad_shot":{"blur":0.5,"faces":1})", R"("preview_dims":[1920,1080])",
          R"("colour":{"hue":210.5,"coverage":0.1})", R"("device":"Cam\tX")",
          R"("phash":340282366920938463463374607431768211455,)",
          R"("turned":[0,1267650600228229401496703205376,7],"taken_from_file":true,"modified":-1})"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

    // Equality after reading back shows that each printed float and double parses to exactly the
    // same value.
    const auto back = read(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, r);
}

TEST(RecordJson, NonFiniteFloatsAreNullAndReadBackAbsent) {
    Record r;
    r.photo = bare_photo();
    // NaN and infinity have no JSON form. The writer prints them as null, and the reader takes
    // null as absent, so these fields do not come back as they went in.
    r.photo.blur = std::nan("");
    r.photo.measurements.closed_eyes = std::numeric_limits<float>::infinity();
    const auto text = text_of(r);
    EXPECT_NE(text.find(R"("blur":null)"), std::string::npos);
    EXPECT_NE(text.find(R"("measurements":{"closed_eyes":null})"), std::string::npos);
    const auto back = read(text);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->photo.blur);
    EXPECT_FALSE(back->photo.measurements.closed_eyes);
}

TEST(RecordJson, ReaderAcceptsOtherFormsAndDefaults) {
    // Each case below edits one fragment of the full record's text and reads the result.
    const auto base = text_of(full_record());
    // Missing "format" reads as empty; unknown keys are skipped; "thumb" null is absent.
    auto r = read(replaced(base, R"("format":"JPG",)", ""));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->photo.format, "");
    // An unknown key with a nested value is skipped whole, so the rest still equals the full
    // record.
    r = read(replaced(base, R"("kind":"CR3")", R"("kind":"CR3","extra":{"a":[1,2,{"b":null}]})"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, full_record());
    r = read(replaced(base, R"("thumb":"/cache/previews/y.jpg")", R"("thumb":null)"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->photo.thumb);
    // Keys in another order.
    r = read(
        R"({"sha":null,"photo":{"preview":"p","taken":1,"height":2,"width":3,"size":4,"name":"n","path":"p"}})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->photo.width, 3u);
    EXPECT_FALSE(r->photo.blur);

    // Array forms: a Photo of all 20 values, a Record of three, a Measurements of leading values.
    const std::string photo20 =
        R"(["p","n",4,3,2,1,null,"p",null,[0.5,null,0.25],{},false,false,null,null,null,"PNG",null,[1,0.5],null])";
    // The record array holds photo, sha and phash, and the later fields may be left off the end.
    r = read("[" + photo20 + ",null,12]");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->photo.measurements.focus, 0.5);
    EXPECT_EQ(r->photo.measurements.soft_share, 0.25f);
    EXPECT_EQ(r->photo.colour, (photo::Colour{1.0f, 0.5f}));
    EXPECT_TRUE(r->phash && *r->phash == 12);
    EXPECT_FALSE(r->turned);
    r = read("[" + photo20 + ",null,null,[1,2,3]]");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->turned);
    EXPECT_FALSE(r->taken_from_file);
    EXPECT_FALSE(r->modified);
    // The last two positions are taken_from_file and modified, following a null turned.
    r = read("[" + photo20 + ",null,null,null,true,1700000000]");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->taken_from_file);
    EXPECT_EQ(r->modified, 1700000000);
}

TEST(RecordJson, ReaderRefusesMalformedRecords) {
    const auto base = text_of(full_record());
    // Each pair is a text edit whose result must be refused. phash must be a plain non-negative
    // integer within 128 bits, which rules out one past the maximum, a negative, a fraction, an
    // exponent form and a string. The other edits remove a required key, repeat a key, put null
    // where a boolean or object belongs, overflow a field's width, give arrays of the wrong
    // length, leave out part of a colour, use the wrong JSON type, or unbalance the braces.
    const std::pair<std::string_view, std::string_view> edits[] = {
        {"340282366920938463463374607431768211455", "340282366920938463463374607431768211456"},
        {"340282366920938463463374607431768211455", "-1"},
        {"340282366920938463463374607431768211455", "1.0"},
        {"340282366920938463463374607431768211455", "1e3"},
        {"340282366920938463463374607431768211455", "\"1\""},
        {R"("preview":"/cache/previews/x.jpg",)", ""},              // required key
        {R"("name":"a \"b\".jpg",)", R"("name":"a","name":"b",)"},  // duplicate key
        {R"("library":true)", R"("library":null)"},
        {R"("measurements":{)", R"("measurements":null,"x":{)"},
        {R"("size":1234)", R"("size":-1)"},
        {R"("size":1234)", R"("size":12.0)"},
        {R"("width":40)", R"("width":4294967296)"},
        {R"("taken":-5)", R"("taken":9223372036854775808)"},
        {R"("faces":3)", R"("faces":65536)"},
        {R"("faces":3)", R"("faces":3,"faces":3)"},
        {"[1920,1080]", "[1920]"},
        {"[1920,1080]", "[1920,1080,1]"},
        {R"(,"coverage":0.1)", ""},
        {R"("colour":{"hue":210.5,"coverage":0.1})", R"("colour":[210.5])"},
        {"[0,1267650600228229401496703205376,7]", "[0,1]"},
        {"[0,1267650600228229401496703205376,7]", "[0,1,2,3]"},
        {R"("sha":"aaaa)", R"("sha":1,"x":"aaaa)"},
        {R"("lat":-33.8688)", R"("lat":"-33.8688")"},
        {R"("kind":"CR3"})", R"("kind":"CR3")"},  // unbalanced
        // Numbers too large for their width would read as infinities, which no record can hold.
        {R"("hue":210.5)", R"("hue":1e999)"},
        {R"("lat":-33.8688)", R"("lat":1e999)"},
        {R"("soft_share":1.0)", R"("soft_share":1e39)"},
        {R"("taken_from_file":true)", R"("taken_from_file":1)"},
        {R"("modified":-1)", R"("modified":"-1")"},
    };
    for (auto [from, to] : edits) {
        const auto r = read(replaced(base, from, to));
        EXPECT_FALSE(r) << from << " -> " << to;
    }

    // photo19 is photo20 without its last element, so it is one field short of a photo array.
    const std::string photo20 =
        R"(["p","n",4,3,2,1,null,"p",null,{},{},false,false,null,null,null,"PNG",null,null,null])";
    const std::string photo19 =
        R"(["p","n",4,3,2,1,null,"p",null,{},{},false,false,null,null,null,"PNG",null,null])";
    // Photo, sha and phash is the shortest record array that is accepted.
    EXPECT_TRUE(read("[" + photo20 + ",null,null]"));
    // Refused: a 19-field photo, a record array of two, a non-boolean in the taken_from_file
    // position, an object without photo, a bare null and a bare string.
    for (auto bad :
         {"[" + photo19 + ",null,null]", "[" + photo20 + ",null]", "[" + photo20 + ",null,null,null,1]",
          std::string(R"({"sha":null})"), std::string("null"), std::string(R"("x")")})
        EXPECT_FALSE(read(bad)) << bad;
}

// Returns true when every floating field, including both colour parts, is absent or finite. Only
// then can the read-back equal the original.
bool finite(const Record& r) {
    const photo::Photo& p = r.photo;
    const auto ok = [](const auto& v) { return !v || std::isfinite(*v); };
    const auto& m = p.measurements;
    const auto& b = p.bad_shot;
    return ok(p.blur) && ok(p.lat) && ok(p.lon) && ok(m.focus) && ok(m.face_sharpness) && ok(m.soft_share) &&
           ok(m.closed_eyes) && ok(m.underexposed) && ok(m.overexposed) && ok(b.blur) && ok(b.closed_eyes) &&
           ok(b.underexposed) && ok(b.overexposed) &&
           (!p.colour || (std::isfinite(p.colour->hue) && std::isfinite(p.colour->coverage)));
}

// Whatever a record holds, the reader reads what the writer writes: a record of finite numbers
// comes back equal, and a value no record can hold (not a number, an infinity, also in a colour)
// becomes absent once and stays so.
TEST(RecordJson, WhatIsWrittenReadsBackAndWritesTheSame) {
    // A fixed seed makes any failing round reproducible.
    std::mt19937_64 rng(3);
    const auto bits64 = [&] {
        // A quarter of the doubles come from this list: NaN, infinity, negative zero, the smallest
        // subnormal and the largest finite double. The rest are raw bit patterns, which can
        // themselves be NaN or infinite.
        const double special[] = {std::nan(""), std::numeric_limits<double>::infinity(), -0.0, 5e-324,
                                  1.7976931348623157e308};
        if (rng() % 4 == 0) return special[rng() % std::size(special)];
        const std::uint64_t b = rng();
        double d;
        std::memcpy(&d, &b, sizeof d);
        return d;
    };
    const auto bits32 = [&] {
        const std::uint32_t b = static_cast<std::uint32_t>(rng());
        float f;
        std::memcpy(&f, &b, sizeof f);
        // A quarter of the floats are negative infinity; the rest are raw bit patterns.
        return rng() % 4 == 0 ? -std::numeric_limits<float>::infinity() : f;
    };
    // Leaves the value absent about one time in three.
    const auto maybe = [&](auto make) -> std::optional<decltype(make())> {
        if (rng() % 3 == 0) return std::nullopt;
        return make();
    };
    const auto text = [&] {
        std::string t;
        // The pieces cover a quote, a backslash, control characters that must be escaped, a
        // non-ASCII character, a slash and a tab. Each string has 0 to 5 pieces.
        static const char* const kPieces[] = {"a", "\"", "\\", "\x01", "\x1f", "\u00e9", "/", "\t"};
        for (int i = static_cast<int>(rng() % 6); i > 0; --i) t += kPieces[rng() % std::size(kPieces)];
        return t;
    };
    for (int round = 0; round < 3000; ++round) {
        Record r;
        Photo& p = r.photo;
        p.path = text(), p.name = text(), p.preview = text(), p.format = text();
        p.size = rng(), p.width = static_cast<std::uint32_t>(rng()),
        p.height = static_cast<std::uint32_t>(rng());
        p.taken = static_cast<std::int64_t>(rng());
        p.blur = maybe(bits64);
        p.thumb = maybe(text);
        // The values follow the member order seen in the key order: focus and face_sharpness are
        // doubles, soft_share is a float, faces and faces_closed are 16-bit counts, and the last
        // three are floats.
        p.measurements = {maybe(bits64),
                          maybe(bits64),
                          maybe(bits32),
                          maybe([&] { return std::uint16_t(rng()); }),
                          maybe([&] { return std::uint16_t(rng()); }),
                          maybe(bits32),
                          maybe(bits32),
                          maybe(bits32)};
        // The bad_shot values are four float fields followed by two 16-bit counts.
        p.bad_shot = {maybe(bits32),
                      maybe(bits32),
                      maybe(bits32),
                      maybe(bits32),
                      maybe([&] { return std::uint16_t(rng()); }),
                      maybe([&] { return std::uint16_t(rng()); })};
        p.library = rng() % 2, p.missing = rng() % 2;
        p.lat = maybe(bits64), p.lon = maybe(bits64);
        p.preview_dims = maybe([&] { return std::pair{std::uint32_t(rng()), std::uint32_t(rng())}; });
        p.device = maybe(text), p.kind = maybe(text);
        p.colour = maybe([&] { return photo::Colour{bits32(), bits32()}; });
        r.sha = maybe(text);
        r.phash = maybe([&] { return (u128{rng()} << 64) | rng(); });
        r.turned = maybe([&] { return std::array<u128, 3>{u128{rng()}, u128{rng()} << 64, ~u128{0}}; });

        const std::string first = text_of(r);
        const auto back = read(first);
        ASSERT_TRUE(back) << back.error() << "\n" << first;
        // A record with a non-finite value comes back with that value absent, so equality is
        // checked only for finite records.
        if (finite(r)) {
            ASSERT_EQ(*back, r) << first;
        }
        // Writing the read-back record and reading it again must be a fixed point: the same
        // record, and the same text when printed a third time.
        const std::string second = text_of(*back);
        const auto again = read(second);
        ASSERT_TRUE(again) << again.error() << "\n" << second;
        ASSERT_EQ(*again, *back);
        ASSERT_EQ(text_of(*again), second);
    }
}
