#include "portable/entry_values.hpp"

#include <array>
#include <limits>
#include <set>
#include <type_traits>
#include <vector>

#include "photo/record_fields.hpp"

namespace pelvor::portable {

using format::CborItem;
using format::CborValue;
using photo::Written;
using Type = CborValue::Type;

namespace {

// The record fields a project's "extra" carries, in the order projects have always listed them;
// those added later come last, and a reader that does not know them skips them. The others travel
// as the entry's own fields (path, size, sha, phash, taken, blur, bad_shot) or stay behind
// (renditions, flags of this computer).
constexpr std::array<std::string_view, 13> kExtraKeys{
    "name", "width",        "height", "format",          "device",   "kind",  "lat",
    "lon",  "measurements", "colour", "taken_from_file", "modified", "turned"};

using TurnedHashes = std::array<u128, 3>;

// The kinds of value a project's CBOR carries for a record field.
template <class T>
constexpr bool kCarried =
    std::is_same_v<T, std::string> || std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint16_t> ||
    std::is_same_v<T, std::int64_t> || std::is_floating_point_v<T> || std::is_same_v<T, bool> ||
    std::is_same_v<T, photo::Measurements> || std::is_same_v<T, photo::BadShot> ||
    std::is_same_v<T, photo::Colour> || std::is_same_v<T, TurnedHashes>;
template <class T>
constexpr bool kCarried<std::optional<T>> = kCarried<T>;

// Calls fn(field, holder) for the field of that name in `record`: a photo field or a record one.
template <class R, class F>
void with_extra_field(std::string_view key, R& record, F&& fn) {
    const auto visit = [&](const auto& f, auto& holder) {
        if constexpr (kCarried<typename std::remove_cvref_t<decltype(f)>::Type>)
            if (f.name == key) fn(f, holder);
    };
    photo::for_each_field(photo::kPhotoFields, [&](const auto& f) { visit(f, record.photo); });
    photo::for_each_field(photo::kRecordFields, [&](const auto& f) { visit(f, record); });
}

// ---- writing ----

template <class T>
bool is_set(const T&) {
    return true;
}
template <class T>
bool is_set(const std::optional<T>& v) {
    return v.has_value();
}
bool is_set(bool v) { return v; }

template <class S>
CborValue cbor_map(const S& s);

CborValue cbor_value(const std::string& v) { return CborValue::text(v); }
CborValue cbor_value(std::uint32_t v) { return CborValue::unsigned_int(v); }
CborValue cbor_value(std::uint16_t v) { return CborValue::unsigned_int(v); }
CborValue cbor_value(std::int64_t v) { return CborValue::signed_int(v); }
CborValue cbor_value(double v) { return CborValue::float64(v); }
CborValue cbor_value(float v) { return CborValue::float64(v); }
CborValue cbor_value(bool v) { return CborValue::boolean(v); }
// The turned photo hashes as the entry's own photo hash is written: three texts of 32 digits.
CborValue cbor_value(const TurnedHashes& v) {
    CborValue out = CborValue::array();
    for (const u128 h : v) out.push(CborValue::text(phash_text(h)));
    return out;
}
template <class S>
requires photo::kHasFields<S> && kCarried<S> CborValue cbor_value(const S& v) { return cbor_map(v); }
template <class T>
CborValue cbor_value(const std::optional<T>& v) {
    return v ? cbor_value(*v) : CborValue::null();
}

// Sets the field on the map unless it is left out where it is not set.
template <class F, class T>
void set_field(CborValue& map, const F& field, const T& value) {
    if (field.written == Written::WhenSet && !is_set(value)) return;
    map.set(std::string(field.name), cbor_value(value));
}

template <class S>
CborValue cbor_map(const S& s) {
    CborValue map = CborValue::map();
    photo::for_each_field(photo::fields_of<S>(), [&](const auto& f) { set_field(map, f, s.*f.member); });
    return map;
}

}  // namespace

CborItem bad_shot_item(const photo::BadShot& b) { return CborItem::encode(cbor_map(b)); }

CborItem extra_item(const photo::Record& record) {
    CborValue extra = CborValue::map();
    for (const auto key : kExtraKeys)
        with_extra_field(key, record,
                         [&](const auto& f, const auto& holder) { set_field(extra, f, holder.*f.member); });
    return CborItem::encode(extra);
}

// ---- reading ----

namespace {

const CborValue& untag(const CborValue& v) {
    const CborValue* p = &v;
    while (p->type == Type::Tag && !p->items.empty()) p = &p->items.front();
    return *p;
}

// The pairs of one map by their text keys (others are skipped with their values); not a map, or
// a key twice, makes it `bad`.
class MapFields {
public:
    explicit MapFields(const CborValue& value) {
        const CborValue& map = untag(value);
        if (map.type != Type::Map) {
            bad = true;
            return;
        }
        std::set<std::string_view> seen;
        for (std::size_t i = 0; i + 1 < map.items.size(); i += 2) {
            const CborValue& key = untag(map.items[i]);
            if (key.type != Type::Text) continue;  // not one of ours: skipped with its value
            if (!seen.insert(key.string).second) {
                bad = true;
                return;
            }
            pairs_.emplace_back(key.string, &untag(map.items[i + 1]));
        }
    }

    const CborValue* get(std::string_view key) const {
        for (const auto& [k, v] : pairs_)
            if (k == key) return v;
        return nullptr;
    }

    bool bad = false;

private:
    std::vector<std::pair<std::string_view, const CborValue*>> pairs_;
};

template <class S>
bool read_map(const CborValue& value, S& out);

bool read_value(const CborValue& v, std::string& out) {
    if (v.type != Type::Text) return false;
    out = v.string;
    return true;
}
template <class Int>
requires std::is_unsigned_v<Int> &&(!std::is_same_v<Int, bool>)bool read_value(const CborValue& v, Int& out) {
    if (v.type != Type::Unsigned || v.number > std::numeric_limits<Int>::max()) return false;
    out = static_cast<Int>(v.number);
    return true;
}
bool read_value(const CborValue& v, std::int64_t& out) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if ((v.type != Type::Unsigned && v.type != Type::Negative) || v.number > kMax) return false;
    const auto n = static_cast<std::int64_t>(v.number);
    out = v.type == Type::Unsigned ? n : -1 - n;
    return true;
}
template <class Real>
requires std::is_floating_point_v<Real>
bool read_value(const CborValue& v, Real& out) {
    if (v.type != Type::Float) return false;
    out = static_cast<Real>(v.real);
    return true;
}
bool read_value(const CborValue& v, bool& out) {
    if (v.type != Type::Bool) return false;
    out = v.number != 0;
    return true;
}
bool read_value(const CborValue& v, TurnedHashes& out) {
    if (v.type != Type::Array || v.items.size() != out.size()) return false;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const CborValue& text = untag(v.items[k]);
        const auto hash = text.type == Type::Text ? parse_phash(text.string) : std::nullopt;
        if (!hash) return false;
        out[k] = *hash;
    }
    return true;
}
template <class S>
requires photo::kHasFields<S> && kCarried<S>
bool read_value(const CborValue& v, S& out) { return read_map(v, out); }

template <class T>
constexpr bool kMayBeAbsent = false;
template <class T>
constexpr bool kMayBeAbsent<std::optional<T>> = true;

// Reads one field from the map: a key that is absent leaves its default, and null counts as
// absent where the value may be (an optional value, a flag). Inside a value of its own (a
// colour), a required field must be there; "extra" lists whatever it holds.
template <class F, class T>
bool read_field(const MapFields& map, const F& field, T& out, bool need_required = true) {
    const CborValue* v = map.get(field.name);
    constexpr bool lenient = kMayBeAbsent<T> || std::is_same_v<T, bool>;
    if (v != nullptr && lenient && v->type == Type::Null) v = nullptr;
    if (v == nullptr) return !(need_required && field.required);
    if constexpr (kMayBeAbsent<T>) {
        typename T::value_type value{};
        if (!read_value(*v, value)) return false;
        out = std::move(value);
        return true;
    } else {
        return read_value(*v, out);
    }
}

template <class S>
bool read_map(const CborValue& value, S& out) {
    const MapFields map(value);
    if (map.bad) return false;
    bool ok = true;
    photo::for_each_field(photo::fields_of<S>(),
                          [&](const auto& f) { ok = ok && read_field(map, f, out.*f.member); });
    return ok;
}

}  // namespace

photo::Record read_extra(const std::optional<CborItem>& item) {
    if (!item || item->bytes().empty()) return {};
    const CborValue value = item->value();
    const MapFields map(value);
    if (map.bad) return {};
    photo::Record out;
    bool ok = true;
    for (const auto key : kExtraKeys)
        with_extra_field(key, out, [&](const auto& f, auto& holder) {
            ok = ok && read_field(map, f, holder.*f.member, false);
        });
    return ok ? out : photo::Record{};
}

photo::BadShot read_bad_shot(const std::optional<CborItem>& item) {
    if (!item || item->bytes().empty()) return {};
    photo::BadShot out;
    return read_map(item->value(), out) ? out : photo::BadShot{};
}

std::string phash_text(u128 hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 31; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[static_cast<unsigned>(hash & 0xF)];
        hash >>= 4;
    }
    return out;
}

std::optional<u128> parse_phash(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    u128 value = 0;
    for (char c : text) {
        unsigned d = 0;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        if ((value >> 124) != 0) return std::nullopt;  // a fifth hexadecimal digit past 128 bits
        value = (value << 4) | d;
    }
    return value;
}

}  // namespace pelvor::portable
