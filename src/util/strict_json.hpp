// A strict JSON reader and the writing primitives for files whose exact form matters (the scan
// cache, manifests): duplicate keys are the caller's to detect, 128-bit integers are read and
// written exactly, and floats keep the fewest digits that read back at their own width.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelvor::util {

// Compact writing: each function appends one value to `out`.
void json_append_string(std::string& out, std::string_view text);
void json_append_u64(std::string& out, std::uint64_t value);
void json_append_i64(std::string& out, std::int64_t value);
void json_append_u128(std::string& out, unsigned __int128 value);
// Non-finite values are written as null.
void json_append_f64(std::string& out, double value);
void json_append_f32(std::string& out, float value);
inline void json_append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// Why a document did not read; the text is for developers only.
struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A pull reader over one whole document. Every read either returns the value or throws JsonError;
// callers turn that into an error value at their boundary.
class JsonReader {
public:
    enum class Kind { Object, Array, String, Number, Bool, Null };

    explicit JsonReader(std::string_view text) : text_(text) {}

    Kind peek();
    // Consumes a null and answers true, or leaves anything else in place.
    bool take_null();

    void begin_object();
    // The next member's key, or false at the closing brace. The key stays valid until the next
    // call on this reader.
    bool next_member(std::string_view& key);
    void begin_array();
    // True when another element follows (the reader is then at it), false at the closing bracket.
    bool next_element();

    std::string read_string();
    bool read_bool();
    // Integer literals only: no fraction, no exponent; unsigned kinds take no sign.
    std::uint64_t read_u64(std::uint64_t max = UINT64_MAX);
    std::int64_t read_i64();
    // Digits only, no leading zero, below 2^128.
    unsigned __int128 read_u128();
    // Any JSON number, rounded once to the nearest value of the width.
    double read_f64();
    float read_f32();

    // Skips one well-formed value of any kind.
    void skip_value();
    // The same, answering the value's text (to be read later by a reader of its own).
    std::string_view skip_value_text();
    // The whole document, to tell whether a key view points into it.
    std::string_view text() const { return text_; }
    // Only white space may follow the document's value.
    void finish();

    [[noreturn]] void fail(const char* what) const;
    // The byte offset reached, which is where a failure was found.
    std::size_t position() const { return pos_; }

private:
    void skip_ws();
    char next_char();
    void expect(char c);
    void expect_word(std::string_view word);
    // The raw text of the next number after checking it against the JSON grammar.
    std::string_view scan_number(bool& integral, bool& negative);
    // Reads a string; answers a view into the text or into scratch_ when it had escapes.
    std::string_view scan_string();
    // The rest of a string from its first escape on, decoded into scratch_ after the text
    // from `start`.
    std::string_view scan_escaped_string(std::size_t start);
    // Decodes the escape after a backslash into scratch_.
    void append_escape();
    // Four hexadecimal digits of a \u escape.
    std::uint32_t read_hex4();
    void close_container() { fresh_ = false; }
    // Opens an object or array; `next_item` then steps over the comma before each item, or
    // answers false on the closing bracket.
    void open(char bracket);
    bool next_item(char closing);

    std::string_view text_;
    std::size_t pos_ = 0;
    bool fresh_ = false;  // the container just opened has no element yet
    int depth_ = 0;
    std::string scratch_;
};

}  // namespace pelvor::util
