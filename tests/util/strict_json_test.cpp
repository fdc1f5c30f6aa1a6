/*
 * Tests the strict JSON writer and reader: floats in the fewest digits that read back at their own
 * width, non-finite floats as null, exact 128-bit integers, escaped strings, and malformed or
 * out-of-range input refused with JsonError.
 */
#include "util/strict_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pelvor::util;

namespace {

std::string f64(double v) {
    std::string s;
    json_append_f64(s, v);
    return s;
}
std::string f32(float v) {
    std::string s;
    json_append_f32(s, v);
    return s;
}

}  // namespace

TEST(StrictJson, FloatsUseShortestDigitsAtTheirWidth) {
    // Whole values keep .0 and negative zero keeps its sign; 1e15 is written out but 1e16 takes an
    // exponent, a positive exponent gets + and a negative one none, and NaN and infinity become
    // null.
    const std::pair<double, const char*> doubles[] = {{1e17, "1e+17"},
                                                      {2e-7, "2e-7"},
                                                      {0.0, "0.0"},
                                                      {-0.0, "-0.0"},
                                                      {1.5, "1.5"},
                                                      {100.0, "100.0"},
                                                      {1e15, "1000000000000000.0"},
                                                      {1e16, "1e+16"},
                                                      {0.00001, "0.00001"},
                                                      {1.2345e-6, "1.2345e-6"},
                                                      {-123456789.125, "-123456789.125"},
                                                      {0.1, "0.1"},
                                                      {1.7976931348623157e308, "1.7976931348623157e+308"},
                                                      {5e-324, "5e-324"},
                                                      {std::nan(""), "null"},
                                                      {-std::numeric_limits<double>::infinity(), "null"}};
    for (auto [v, want] : doubles) EXPECT_EQ(f64(v), want) << want;

    // At float width 0.1f needs one digit; here the switch to an exponent falls between 1e12 and
    // 1e13 above and between 1e-6 and 1e-7 below.
    const std::pair<float, const char*> floats[] = {{0.1f, "0.1"},
                                                    {1e12f, "1000000000000.0"},
                                                    {1e13f, "1e+13"},
                                                    {1e-6f, "0.000001"},
                                                    {1e-7f, "1e-7"},
                                                    {16777216.0f, "16777216.0"},
                                                    {3.4028235e38f, "3.4028235e+38"},
                                                    {0.33333334f, "0.33333334"},
                                                    {std::numeric_limits<float>::quiet_NaN(), "null"}};
    for (auto [v, want] : floats) EXPECT_EQ(f32(v), want) << want;
}

TEST(StrictJson, FloatsReadBackExactlyAtTheirWidth) {
    for (double v : {0.1, 1e17, 2e-7, -3.25, 1.7976931348623157e308, 5e-324, 123.456}) {
        const auto text = f64(v);
        JsonReader r(text);
        EXPECT_EQ(r.read_f64(), v);
    }
    for (float v : {0.1f, 1e-7f, 3.4028235e38f, 0.33333334f, 7.0f}) {
        const auto text = f32(v);
        JsonReader r(text);
        EXPECT_EQ(r.read_f32(), v);
    }
    // Rounded once at the float's own width, not through a double.
    JsonReader once("1.00000005960464477539062500001");
    // The text lies just above 1 + 2^-24, the midpoint between 1 and the next float. Read as a
    // float it rounds up to 1 + 2^-23; read as a double it would become the midpoint itself, which
    // then ties to the even float 1.0.
    EXPECT_EQ(once.read_f32(), 1.00000011920928955078125f);
    JsonReader integer("42");
    EXPECT_EQ(integer.read_f32(), 42.0f);
    // Too large a number gives infinity and too small one becomes zero, neither failing.
    JsonReader huge("1e400");
    EXPECT_EQ(huge.read_f64(), std::numeric_limits<double>::infinity());
    JsonReader tiny("-1e-400");
    EXPECT_EQ(tiny.read_f64(), 0.0);
}

TEST(StrictJson, U128IsExact) {
    const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
    std::string s;
    json_append_u128(s, max);
    EXPECT_EQ(s, "340282366920938463463374607431768211455");
    JsonReader r(s);
    EXPECT_TRUE(r.read_u128() == max);
    s.clear();
    json_append_u128(s, static_cast<unsigned __int128>(1) << 64);
    EXPECT_EQ(s, "18446744073709551616");
    s.clear();
    json_append_u128(
        s, (static_cast<unsigned __int128>(1) << 64) * 10000000000000000000ull);  // zero-padded piece
    // 2^64 times 10^19 ends in nineteen zeros, all of which must be written.
    EXPECT_EQ(s, "184467440737095516160000000000000000000");

    // One past the largest value, a sign, a fraction and an exponent are all refused, even -0.
    for (auto bad : {"340282366920938463463374607431768211456", "-1", "1.0", "1e3", "-0"}) {
        JsonReader b(bad);
        EXPECT_THROW(b.read_u128(), JsonError) << bad;
    }
    JsonReader zero_led("01");  // the grammar stops after "0"; the rest is not a document
    EXPECT_TRUE(zero_led.read_u128() == 0);
    // The reader stops after 0, so finish finds the leftover 1 and throws.
    EXPECT_THROW(zero_led.finish(), JsonError);
}

TEST(StrictJson, StringsEscapeExactlyAndReadBack) {
    const std::string raw =
        std::string("a\"b\\c\b\t\n\f\r") + '\x01' + '\x1f' + "\x7f/\xC3\xA9\xF0\x9F\x93\xB7";
    std::string s;
    json_append_string(s, raw);
    EXPECT_EQ(s, "\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f\x7f/\xC3\xA9\xF0\x9F\x93\xB7\"");
    JsonReader r(s);
    EXPECT_EQ(r.read_string(), raw);

    // A surrogate pair decodes to one four-byte UTF-8 character, and \/ to a slash.
    JsonReader pair("\"\\ud83d\\udcf7\\u00e9\\/\"");
    EXPECT_EQ(pair.read_string(), "\xF0\x9F\x93\xB7\xC3\xA9/");
    // Refused: a lone high or low surrogate, a raw control byte, a cut-off UTF-8 sequence, an
    // unknown escape and an unclosed string.
    for (auto bad : {"\"\\ud83d\"", "\"\\udcf7x\"", "\"a\x01\"", "\"\xC3\"", "\"\\x\"", "\"open"}) {
        JsonReader b(bad);
        EXPECT_THROW(b.read_string(), JsonError) << bad;
    }
}

TEST(StrictJson, IntegersAndDocumentShape) {
    JsonReader ints("[18446744073709551615,-9223372036854775808,65535]");
    ints.begin_array();
    ASSERT_TRUE(ints.next_element());
    EXPECT_EQ(ints.read_u64(), UINT64_MAX);
    ASSERT_TRUE(ints.next_element());
    EXPECT_EQ(ints.read_i64(), INT64_MIN);
    ASSERT_TRUE(ints.next_element());
    // The argument is an upper bound: 65535 passes here, and 65536 below is refused.
    EXPECT_EQ(ints.read_u64(65535), 65535u);
    EXPECT_FALSE(ints.next_element());
    EXPECT_NO_THROW(ints.finish());

    for (auto bad : {"18446744073709551616", "-1", "1.0", "1e2", "+1", ".5", "65536"}) {
        JsonReader b(bad);
        EXPECT_THROW(b.read_u64(65535), JsonError) << bad;
    }
    // Skipping checks well-formedness; trailing white space is fine, anything else is not.
    for (auto good : {" {\"a\":[1,{\"b\":null}],\"c\":\"x\"} \n", "[]", "{}", "-0.5e-3"}) {
        JsonReader g(good);
        EXPECT_NO_THROW(g.skip_value(); g.finish()) << good;
    }
    // Trailing commas, missing separators, unquoted keys, trailing text, cut-off literals, empty
    // input and leading zeros all fail.
    for (auto bad :
         {"[1,]", "{\"a\":1,}", "[1 2]", "{\"a\" 1}", "{a:1}", "[1]x", "tru", "", "01", "1.", "[01]"}) {
        JsonReader b(bad);
        EXPECT_THROW(b.skip_value(); b.finish(), JsonError) << bad;
    }
}
