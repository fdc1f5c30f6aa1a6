#include "scan/record_json.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "photo/record_fields.hpp"

namespace pelvor::scan {

using photo::BadShot;
using photo::Colour;
using photo::Measurements;
using photo::Photo;
using photo::Record;
using util::JsonReader;

namespace {

using photo::Written;

// ---- writing ----

void key(std::string& out, std::string_view k, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += k;  // our own keys never need escaping
    out += "\":";
}

template <class S>
void write_object(const S& s, std::string& out);

void write_value(std::string& out, const std::string& v) { util::json_append_string(out, v); }
void write_value(std::string& out, std::uint64_t v) { util::json_append_u64(out, v); }
void write_value(std::string& out, std::uint32_t v) { util::json_append_u64(out, v); }
void write_value(std::string& out, std::uint16_t v) { util::json_append_u64(out, v); }
void write_value(std::string& out, std::int64_t v) { util::json_append_i64(out, v); }
void write_value(std::string& out, double v) { util::json_append_f64(out, v); }
void write_value(std::string& out, float v) { util::json_append_f32(out, v); }
void write_value(std::string& out, bool v) { util::json_append_bool(out, v); }
void write_value(std::string& out, u128 v) { util::json_append_u128(out, v); }
void write_value(std::string& out, const std::pair<std::uint32_t, std::uint32_t>& v) {
    out += '[';
    util::json_append_u64(out, v.first);
    out += ',';
    util::json_append_u64(out, v.second);
    out += ']';
}
void write_value(std::string& out, const std::array<u128, 3>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        util::json_append_u128(out, v[i]);
    }
    out += ']';
}
template <class S>
requires photo::kHasFields<S>
void write_value(std::string& out, const S& v) { write_object(v, out); }

// Whether a present value can be written: both numbers of a colour must be there when it is, and
// one that is not finite, which could only be written as null, leaves the colour out rather
// than make the record unreadable.
template <class T>
bool writable(const T&) {
    return true;
}
bool writable(const Colour& c) { return std::isfinite(c.hue) && std::isfinite(c.coverage); }

template <class T>
bool is_set(const T&) {
    return true;
}
template <class T>
bool is_set(const std::optional<T>& v) {
    return v && writable(*v);
}
bool is_set(bool v) { return v; }

template <class T>
void write_member(std::string& out, const T& v) {
    write_value(out, v);
}
template <class T>
void write_member(std::string& out, const std::optional<T>& v) {
    if (is_set(v))
        write_value(out, *v);
    else
        out += "null";
}

// The members of an object in field order: every field written always, and the others only
// when set. `value(field)` gives the value to write for a field.
template <class S, class Value>
void write_fields(std::string& out, Value&& value) {
    out += '{';
    bool first = true;
    photo::for_each_field(photo::fields_of<S>(), [&](const auto& f) {
        const auto& v = value(f);
        if (f.written == Written::WhenSet && !is_set(v)) return;
        key(out, f.name, first);
        first = false;
        write_member(out, v);
    });
    out += '}';
}

template <class S>
void write_object(const S& s, std::string& out) {
    write_fields<S>(
        out, [&](const auto& f) -> const auto& { return s.*f.member; });
}

// ---- reading ----

template <std::size_t N>
using Names = std::array<std::string_view, N>;

// Reads a record given as an object (any key order, unknown keys skipped, no key twice) or as an
// array of field values in declared order. `field(i)` reads the value of field i. Object form
// needs every field of `required`; array form at least `min_elements` elements.
template <std::size_t N, class F>
void read_fields(JsonReader& r, const Names<N>& names, std::uint32_t required, std::size_t min_elements,
                 F&& field) {
    const auto kind = r.peek();
    if (kind == JsonReader::Kind::Object) {
        r.begin_object();
        std::uint32_t seen = 0;
        std::size_t guess = 0;
        std::string_view k;
        while (r.next_member(k)) {
            // Our own files list keys in declared order: try the next one first.
            std::size_t i = guess < N && names[guess] == k ? guess : N;
            if (i == N)
                for (std::size_t j = 0; j < N; ++j)
                    if (names[j] == k) {
                        i = j;
                        break;
                    }
            if (i == N) {
                r.skip_value();
                continue;
            }
            if (seen & (1u << i)) r.fail("duplicate key");
            seen |= 1u << i;
            guess = i + 1;
            field(i);
        }
        if ((seen & required) != required) r.fail("missing key");
        return;
    }
    if (kind != JsonReader::Kind::Array) r.fail("object or array expected");
    r.begin_array();
    std::size_t i = 0;
    while (r.next_element()) {
        if (i == N) r.fail("too many elements");
        field(i++);
    }
    if (i < min_elements) r.fail("too few elements");
}

template <class S>
S read_object(JsonReader& r);

void read_value(JsonReader& r, std::string& v) { v = r.read_string(); }
void read_value(JsonReader& r, std::uint64_t& v) { v = r.read_u64(); }
void read_value(JsonReader& r, std::uint32_t& v) { v = static_cast<std::uint32_t>(r.read_u64(UINT32_MAX)); }
void read_value(JsonReader& r, std::uint16_t& v) { v = static_cast<std::uint16_t>(r.read_u64(UINT16_MAX)); }
void read_value(JsonReader& r, std::int64_t& v) { v = r.read_i64(); }
void read_value(JsonReader& r, bool& v) { v = r.read_bool(); }
void read_value(JsonReader& r, u128& v) { v = r.read_u128(); }
// A float field holds a finite number or nothing: a number too large for its width (1e999) would
// read as an infinity, which no writer writes back as a number.
void read_value(JsonReader& r, double& v) {
    v = r.read_f64();
    if (!std::isfinite(v)) r.fail("number out of range");
}
void read_value(JsonReader& r, float& v) {
    v = r.read_f32();
    if (!std::isfinite(v)) r.fail("number out of range");
}
void read_value(JsonReader& r, std::pair<std::uint32_t, std::uint32_t>& v) {
    r.begin_array();
    if (!r.next_element()) r.fail("two elements expected");
    read_value(r, v.first);
    if (!r.next_element()) r.fail("two elements expected");
    read_value(r, v.second);
    if (r.next_element()) r.fail("two elements expected");
}
void read_value(JsonReader& r, std::array<u128, 3>& v) {
    r.begin_array();
    for (auto& t : v) {
        if (!r.next_element()) r.fail("three elements expected");
        t = r.read_u128();
    }
    if (r.next_element()) r.fail("three elements expected");
}
template <class S>
requires photo::kHasFields<S>
void read_value(JsonReader& r, S& v) { v = read_object<S>(r); }
template <class T>
void read_value(JsonReader& r, std::optional<T>& v) {
    if (r.take_null()) {
        v.reset();
        return;
    }
    T value{};
    read_value(r, value);
    v = std::move(value);
}

template <class S>
S read_object(JsonReader& r) {
    constexpr auto& fields = photo::fields_of<S>();
    static constexpr auto kNames = photo::field_names(fields);
    // Object form needs the required keys; array form every field written always, which come first.
    constexpr auto kShape = [] {
        std::uint32_t required = 0;
        std::size_t always = 0, i = 0;
        photo::for_each_field(photo::fields_of<S>(), [&](const auto& f) {
            if (f.required) required |= 1u << i;
            if (f.written == Written::Always) ++always;
            ++i;
        });
        return std::pair{required, always};
    }();
    S s;
    read_fields(r, kNames, kShape.first, kShape.second, [&](std::size_t i) {
        photo::visit_field(fields, i, [&](const auto& f) { read_value(r, s.*f.member); });
    });
    return s;
}

}  // namespace

void write_photo_json(const Photo& p, std::string& out) { write_object(p, out); }

void write_photo_json(const Photo& p, const BadShot& bad_shot, std::string& out) {
    write_fields<Photo>(
        out, [&](const auto& f) -> const auto& {
            if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(f)>::Type, BadShot>)
                return bad_shot;
            else
                return p.*f.member;
        });
}

void write_record_json(const Record& rec, std::string& out) { write_object(rec, out); }

Record read_record_json_or_throw(JsonReader& r) { return read_object<Record>(r); }

std::expected<Record, std::string> read_record_json(JsonReader& r) {
    try {
        return read_record_json_or_throw(r);
    } catch (const util::JsonError& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace pelvor::scan
