/*
 * Writes JSON scalars in fixed forms and reads JSON with a pull reader over a text it does not
 * copy. The append functions escape strings, print integers up to 128 bits, and print floats in
 * their shortest round-trip digits, with non-finite values as null. JsonReader keeps a byte
 * position, a nesting depth and a flag for the first item of a container. Callers drive it with
 * peek, begin_object and next_member, begin_array and next_element, the typed reads and finally
 * finish; every error throws JsonError with the byte position. Strings come back as views into the
 * text, or into one scratch buffer when they hold escapes.
 */
#include "util/strict_json.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "util/utf8.hpp"

namespace pelvor::util {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Lays out the shortest round-trip digits of a finite value: plain notation while the decimal
// exponent of the first digit lies in [lo, hi], exponent notation outside.
template <class F>
void append_float(std::string& out, F value, int lo, int hi) {
    // Infinities and NaN have no JSON form and come out as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[64];
    // Scientific format without a precision gives the shortest digits that read back to the same
    // value, 1234.5 as "1.2345e+03"; the digits and exponent are then pulled apart and laid out
    // again.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = false;
    if (sci.front() == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    const auto e_at = sci.find('e');
    char digits[32];
    std::size_t n = 0;
    // The digits without the point: "1.2345e+03" gives 12345, n = 5.
    for (std::size_t i = 0; i < e_at; ++i)
        if (sci[i] != '.') digits[n++] = sci[i];
    int exponent = 0;
    {
        auto exp_text = sci.substr(e_at + 1);
        const bool exp_negative = exp_text.front() == '-';
        if (exp_text.front() == '+' || exp_text.front() == '-') exp_text.remove_prefix(1);
        std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
        if (exp_negative) exponent = -exponent;
    }
    if (negative) out += '-';
    // Example for doubles (range -5..15): 1234.5 has exponent 3, so whole = 4 and it prints
    // "1234.5"; 0.00012 has exponent -4 and prints "0.", three zeros, "12"; zero arrives as
    // "0e+00" and prints "0.0".
    if (exponent >= lo && exponent <= hi) {
        if (exponent >= 0) {
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            // Fewer digits than the integer part needs: 100 arrives as digits "1" with exponent 2
            // and prints "100.0", so the text still reads as a float.
            if (n <= whole) {
                out.append(digits, n);
                out.append(whole - n, '0');
                out += ".0";
            } else {
                out.append(digits, whole);
                out += '.';
                out.append(digits + whole, n - whole);
            }
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, n);
        }
        return;
    }
    // Outside the range: 1e20 as a double prints "1e+20", with a sign always on the exponent and
    // no leading zeros in it.
    out += digits[0];
    if (n > 1) {
        out += '.';
        out.append(digits + 1, n - 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    char ebuf[8];
    const auto eres = std::to_chars(ebuf, ebuf + sizeof ebuf, exponent < 0 ? -exponent : exponent);
    out.append(ebuf, eres.ptr);
}

// Encodes one code point as 1 to 4 UTF-8 bytes; callers pass at most 0x10FFFF. Example: 0xE9 gives
// 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of a number that from_chars found out of range: an infinity when its magnitude is
// too large, a zero when too small (what rounding to nearest gives).
template <class F>
F out_of_range_value(std::string_view number) {
    // Only the side of the range is decided: too large when the first non-zero digit's decimal
    // place plus the exponent is positive. Example: "123e400" has its first digit at place 2, plus
    // 400, so infinity; "0.00012e-400" has it at -4, minus 400, so zero.
    const bool negative = !number.empty() && number.front() == '-';
    if (negative) number.remove_prefix(1);
    long long exp10 = 0;
    const auto e_at = number.find_first_of("eE");
    if (e_at != std::string_view::npos) {
        auto e = number.substr(e_at + 1);
        const bool e_negative = e.front() == '-';
        if (e.front() == '+' || e.front() == '-') e.remove_prefix(1);
        long long v = 0;
        // Exponent digits stop accumulating past 10^8, so a very long exponent cannot overflow v.
        for (char c : e) v = v < 100000000 ? v * 10 + (c - '0') : v;
        exp10 = e_negative ? -v : v;
        number = number.substr(0, e_at);
    }
    // Decimal position of the first non-zero digit.
    const auto dot = number.find('.');
    const auto int_len = static_cast<long long>(dot == std::string_view::npos ? number.size() : dot);
    long long first = 0;
    bool found = false;
    long long index = 0;
    for (char c : number) {
        if (c == '.') continue;
        if (c != '0') {
            first = int_len - 1 - index;
            found = true;
            break;
        }
        ++index;
    }
    const F magnitude = found && first + exp10 > 0 ? std::numeric_limits<F>::infinity() : F(0);
    return negative ? -magnitude : magnitude;
}

template <class F>
F parse_float(JsonReader& reader, std::string_view number) {
    F value{};
    const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    // On out-of-range, from_chars leaves value unset, so the infinity or zero is worked out from
    // the text itself.
    if (res.ec == std::errc::result_out_of_range) return out_of_range_value<F>(number);
    // Any other error, or a parse that stops short of the scanned text, fails.
    if (res.ec != std::errc() || res.ptr != number.data() + number.size()) reader.fail("bad number");
    return value;
}

}  // namespace

// Runs of bytes that need no escape are copied in one append from start; bytes of 0x80 and up pass
// through unchanged, and so does '/'.
void json_append_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + start, i - start);
        start = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 8:
                out += "\\b";
                break;
            case 9:
                out += "\\t";
                break;
            case 10:
                out += "\\n";
                break;
            case 12:
                out += "\\f";
                break;
            case 13:
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += kHexDigits[c >> 4];
                out += kHexDigits[c & 15];
        }
    }
    out.append(text.data() + start, text.size() - start);
    out += '"';
}

void json_append_u64(std::string& out, std::uint64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void json_append_i64(std::string& out, std::int64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void json_append_u128(std::string& out, unsigned __int128 value) {
    // Split into base-10^19 pieces so each fits a 64-bit word.
    constexpr std::uint64_t kPiece = 10000000000000000000ull;
    // Example: 5×10^19 + 7 exceeds UINT64_MAX, splits into pieces 7 and 5, and prints "5" and then
    // "7" padded to 19 digits.
    if (value <= UINT64_MAX) {
        json_append_u64(out, static_cast<std::uint64_t>(value));
        return;
    }
    // Three pieces suffice, since 2^128 is below 10^57.
    std::uint64_t parts[3];
    int count = 0;
    while (value > 0) {
        parts[count++] = static_cast<std::uint64_t>(value % kPiece);
        value /= kPiece;
    }
    json_append_u64(out, parts[count - 1]);
    for (int i = count - 2; i >= 0; --i) {
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, parts[i]);
        // Lower pieces keep their leading zeros, which lie inside the number, by padding to 19
        // digits.
        out.append(static_cast<std::size_t>(19 - (res.ptr - buf)), '0');
        out.append(buf, res.ptr);
    }
}

// Plain notation for exponents -5..15 with doubles and -6..12 with floats; exponent form outside.
void json_append_f64(std::string& out, double value) { append_float(out, value, -5, 15); }
void json_append_f32(std::string& out, float value) { append_float(out, value, -6, 12); }

// Every reading error ends here, giving the byte position where reading stood.
void JsonReader::fail(const char* what) const {
    throw JsonError(std::string(what) + " at byte " + std::to_string(pos_));
}

// Only the four JSON whitespace bytes are skipped.
void JsonReader::skip_ws() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++pos_;
    }
}

// Skips whitespace and looks at the next byte without consuming it; running out of text is an
// error.
char JsonReader::next_char() {
    skip_ws();
    if (pos_ >= text_.size()) fail("unexpected end");
    return text_[pos_];
}

void JsonReader::expect(char c) {
    if (next_char() != c) fail("unexpected character");
    ++pos_;
}

// The word is matched at the current position without skipping whitespace, so callers reach it
// through next_char first.
void JsonReader::expect_word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) fail("unexpected word");
    pos_ += word.size();
}

// The kind comes from the first byte alone: 't' or 'f' give Bool before the word is checked, which
// the read then does.
JsonReader::Kind JsonReader::peek() {
    switch (next_char()) {
        case '{':
            return Kind::Object;
        case '[':
            return Kind::Array;
        case '"':
            return Kind::String;
        case 't':
        case 'f':
            return Kind::Bool;
        case 'n':
            return Kind::Null;
        default: {
            const char c = text_[pos_];
            if (c == '-' || (c >= '0' && c <= '9')) return Kind::Number;
            fail("not a value");
        }
    }
}

bool JsonReader::take_null() {
    if (next_char() != 'n') return false;
    expect_word("null");
    return true;
}

// Nesting is capped at 512 containers, so deep input fails instead of making skip_value recurse
// ever deeper.
void JsonReader::open(char bracket) {
    expect(bracket);
    if (++depth_ > 512) fail("too deep");
    // fresh_ marks that the next item is the first one, which takes no comma.
    fresh_ = true;
}

bool JsonReader::next_item(char closing) {
    // The closing bracket is checked before the comma, so an empty container closes at once, and
    // "[1,]" leaves ']' where the caller's value read fails.
    if (next_char() == closing) {
        ++pos_;
        --depth_;
        close_container();
        return false;
    }
    if (!fresh_) expect(',');
    fresh_ = false;
    return true;
}

void JsonReader::begin_object() { open('{'); }

bool JsonReader::next_member(std::string_view& key) {
    if (!next_item('}')) return false;
    // Keys come from scan_string, so a key holding escapes is a view into scratch_ that is valid
    // only until the next escaped string.
    if (next_char() != '"') fail("key expected");
    key = scan_string();
    expect(':');
    return true;
}

void JsonReader::begin_array() { open('['); }

bool JsonReader::next_element() { return next_item(']'); }

// The fast path returns a view into the text itself, with no copy; a byte of 0x80 or more must
// start a valid UTF-8 sequence, which pos_ then skips whole.
std::string_view JsonReader::scan_string() {
    ++pos_;  // the opening quote
    const std::size_t start = pos_;
    // Fast path: no escape before the closing quote.
    while (pos_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            const auto view = text_.substr(start, pos_ - start);
            ++pos_;
            return view;
        }
        // At the first backslash the text so far, already checked, is copied to scratch_ and the
        // slow path carries on.
        if (c == '\\') return scan_escaped_string(start);
        if (c < 0x20) fail("control character in string");
        if (c < 0x80) {
            ++pos_;
        } else {
            const auto n = utf8_sequence(text_, pos_);
            if (n == 0) fail("invalid UTF-8");
            pos_ += n;
        }
    }
    fail("unterminated string");
}

std::string_view JsonReader::scan_escaped_string(std::size_t start) {
    // scratch_ is overwritten here, so any view an earlier escaped string returned is no longer
    // valid.
    scratch_.assign(text_.data() + start, pos_ - start);
    while (true) {
        if (pos_ >= text_.size()) fail("unterminated string");
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return scratch_;
        }
        if (c < 0x20) fail("control character in string");
        if (c >= 0x80) {
            const auto n = utf8_sequence(text_, pos_);
            if (n == 0) fail("invalid UTF-8");
            scratch_.append(text_.data() + pos_, n);
            pos_ += n;
        } else if (c == '\\') {
            ++pos_;
            append_escape();
        } else {
            scratch_ += static_cast<char>(c);
            ++pos_;
        }
    }
}

void JsonReader::append_escape() {
    if (pos_ >= text_.size()) fail("unterminated escape");
    switch (text_[pos_++]) {
        case '"':
            scratch_ += '"';
            return;
        case '\\':
            scratch_ += '\\';
            return;
        case '/':
            scratch_ += '/';
            return;
        case 'b':
            scratch_ += '\b';
            return;
        case 'f':
            scratch_ += '\f';
            return;
        case 'n':
            scratch_ += '\n';
            return;
        case 'r':
            scratch_ += '\r';
            return;
        case 't':
            scratch_ += '\t';
            return;
        case 'u':
            break;
        default:
            fail("bad escape");
    }
    std::uint32_t cp = read_hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (text_.substr(pos_, 2) != "\\u") fail("lone surrogate");
        pos_ += 2;
        const std::uint32_t low = read_hex4();
        if (low < 0xDC00 || low > 0xDFFF) fail("lone surrogate");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(scratch_, cp);
}

std::uint32_t JsonReader::read_hex4() {
    // Four hex digits in either case; a text too short for them fails before any digit is read.
    if (pos_ + 4 > text_.size()) fail("short \\u escape");
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        const int h = hex_value(text_[pos_++]);
        if (h < 0) fail("bad \\u escape");
        v = v << 4 | static_cast<std::uint32_t>(h);
    }
    return v;
}

std::string JsonReader::read_string() {
    if (next_char() != '"') fail("string expected");
    // Copied out, so the result outlives later reads and scratch_.
    return std::string(scan_string());
}

bool JsonReader::read_bool() {
    const char c = next_char();
    if (c == 't') {
        expect_word("true");
        return true;
    }
    if (c == 'f') {
        expect_word("false");
        return false;
    }
    fail("boolean expected");
}

// Scans one number by the JSON grammar and reports whether it had neither fraction nor exponent
// (integral) and a minus sign. No '+' may lead, and a leading zero ends the integer part, so in
// "01" only "0" is taken and "1" is left for the next read to reject.
std::string_view JsonReader::scan_number(bool& integral, bool& negative) {
    const char first = next_char();
    const std::size_t start = pos_;
    const auto digit = [&](std::size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
    negative = first == '-';
    if (negative) ++pos_;
    if (!digit(pos_)) fail("number expected");
    if (text_[pos_] == '0') {
        ++pos_;
    } else {
        while (digit(pos_)) ++pos_;
    }
    integral = true;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        integral = false;
        ++pos_;
        if (!digit(pos_)) fail("digit expected after the point");
        while (digit(pos_)) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        integral = false;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (!digit(pos_)) fail("digit expected in the exponent");
        while (digit(pos_)) ++pos_;
    }
    return text_.substr(start, pos_ - start);
}

std::uint64_t JsonReader::read_u64(std::uint64_t max) {
    bool integral, negative;
    const auto number = scan_number(integral, negative);
    // Fractions and exponents are refused even when the value is whole: "1.0" and "1e3" fail.
    if (!integral || negative) fail("unsigned integer expected");
    std::uint64_t value = 0;
    const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars reports values past 2^64 - 1, and max bounds the value further.
    if (res.ec != std::errc() || value > max) fail("integer out of range");
    return value;
}

std::int64_t JsonReader::read_i64() {
    bool integral, negative;
    const auto number = scan_number(integral, negative);
    if (!integral) fail("integer expected");
    std::int64_t value = 0;
    // from_chars takes the minus sign itself; "-0" reads as 0.
    const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    if (res.ec != std::errc()) fail("integer out of range");
    return value;
}

unsigned __int128 JsonReader::read_u128() {
    bool integral, negative;
    const auto number = scan_number(integral, negative);
    if (!integral || negative) fail("unsigned integer expected");
    constexpr unsigned __int128 kMax = ~static_cast<unsigned __int128>(0);
    unsigned __int128 value = 0;
    for (char c : number) {
        const auto d = static_cast<unsigned>(c - '0');
        // value * 10 + d would pass the maximum exactly when value > (kMax - d) / 10, so the check
        // comes before the multiply.
        if (value > (kMax - d) / 10) fail("integer out of range");
        value = value * 10 + d;
    }
    return value;
}

double JsonReader::read_f64() {
    bool integral, negative;
    // There is no integral check, so integers read as floats too.
    return parse_float<double>(*this, scan_number(integral, negative));
}

float JsonReader::read_f32() {
    bool integral, negative;
    return parse_float<float>(*this, scan_number(integral, negative));
}

// Walks over one value of any kind, checking it the way the typed reads do; objects and arrays
// recurse, within the depth cap.
void JsonReader::skip_value() {
    switch (peek()) {
        case Kind::Object: {
            begin_object();
            std::string_view key;
            while (next_member(key)) skip_value();
            return;
        }
        case Kind::Array:
            begin_array();
            while (next_element()) skip_value();
            return;
        case Kind::String:
            scan_string();
            return;
        case Kind::Bool:
            read_bool();
            return;
        case Kind::Null:
            expect_word("null");
            return;
        case Kind::Number: {
            bool integral, negative;
            scan_number(integral, negative);
            return;
        }
    }
}

// The raw text of the next value, escapes and inner whitespace kept, as a view into the text.
std::string_view JsonReader::skip_value_text() {
    skip_ws();
    const std::size_t start = pos_;
    skip_value();
    return text_.substr(start, pos_ - start);
}

void JsonReader::finish() {
    skip_ws();
    // Only whitespace may follow the top-level value.
    if (pos_ != text_.size()) fail("text after the document");
}

}  // namespace pelvor::util
