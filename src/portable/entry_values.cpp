#include "portable/entry_values.hpp"

#include <limits>
#include <set>
#include <type_traits>

namespace pelvor::portable {

using format::CborItem;
using format::CborValue;
using Type = CborValue::Type;

// ---- writing ----

namespace {

// Sets `key` only when the value is there: an absent measure leaves no key.
template <class T>
void set_present(CborValue& map, std::string key, const std::optional<T>& v) {
    if (!v) return;
    if constexpr (std::is_floating_point_v<T>)
        map.set(std::move(key), CborValue::float64(*v));
    else
        map.set(std::move(key), CborValue::unsigned_int(*v));
}

}  // namespace

CborItem bad_shot_item(const photo::BadShot& b) {
    CborValue map = CborValue::map();
    set_present(map, "blur", b.blur);
    set_present(map, "closed_eyes", b.closed_eyes);
    set_present(map, "underexposed", b.underexposed);
    set_present(map, "overexposed", b.overexposed);
    set_present(map, "faces", b.faces);
    set_present(map, "faces_closed", b.faces_closed);
    return CborItem::encode(map);
}

void write_measurements_value(CborValue& extra, const photo::Measurements& m) {
    CborValue map = CborValue::map();
    set_present(map, "focus", m.focus);
    set_present(map, "face_sharpness", m.face_sharpness);
    set_present(map, "soft_share", m.soft_share);
    set_present(map, "faces", m.faces);
    set_present(map, "faces_closed", m.faces_closed);
    set_present(map, "closed_eyes", m.closed_eyes);
    set_present(map, "underexposed", m.underexposed);
    set_present(map, "overexposed", m.overexposed);
    extra.set("measurements", std::move(map));
}

void write_colour_value(CborValue& extra, const std::optional<photo::Colour>& colour) {
    if (!colour) {
        extra.set("colour", CborValue::null());
        return;
    }
    CborValue map = CborValue::map();
    map.set("hue", CborValue::float64(colour->hue));
    map.set("coverage", CborValue::float64(colour->coverage));
    extra.set("colour", std::move(map));
}

namespace {

CborValue optional_text(const std::optional<std::string>& v) {
    return v ? CborValue::text(*v) : CborValue::null();
}
CborValue optional_float(const std::optional<double>& v) {
    return v ? CborValue::float64(*v) : CborValue::null();
}

}  // namespace

CborItem extra_item(const photo::Photo& p, bool taken_from_file) {
    CborValue extra = CborValue::map();
    extra.set("name", CborValue::text(p.name));
    extra.set("width", CborValue::unsigned_int(p.width));
    extra.set("height", CborValue::unsigned_int(p.height));
    extra.set("format", CborValue::text(p.format));
    extra.set("device", optional_text(p.device));
    extra.set("kind", optional_text(p.kind));
    extra.set("lat", optional_float(p.lat));
    extra.set("lon", optional_float(p.lon));
    write_measurements_value(extra, p.measurements);
    write_colour_value(extra, p.colour);
    // Only said when true: a project that never says it reads as dated by capture dates.
    if (taken_from_file) extra.set("taken_from_file", CborValue::boolean(true));
    return CborItem::encode(extra);
}

// ---- reading ----

namespace {

const CborValue& untag(const CborValue& v) {
    const CborValue* p = &v;
    while (p->type == Type::Tag && !p->items.empty()) p = &p->items.front();
    return *p;
}

// Reads listed keys out of one map. Any fault (not a map, a key twice, a wrong type) sets `bad`,
// after which the caller drops everything it read.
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
    // The value unless absent or null.
    const CborValue* present(std::string_view key) const {
        const CborValue* v = get(key);
        return v != nullptr && v->type == Type::Null ? nullptr : v;
    }

    void text(std::string_view key, std::string& out) {
        if (const CborValue* v = get(key)) {
            if (v->type == Type::Text)
                out = v->string;
            else
                bad = true;
        }
    }
    void optional_text(std::string_view key, std::optional<std::string>& out) {
        if (const CborValue* v = present(key)) {
            if (v->type == Type::Text)
                out = v->string;
            else
                bad = true;
        }
    }
    void flag(std::string_view key, bool& out) {
        if (const CborValue* v = present(key)) {
            if (v->type == Type::Bool)
                out = v->number != 0;
            else
                bad = true;
        }
    }
    template <class Int>
    void required_unsigned(std::string_view key, Int& out) {
        if (const CborValue* v = get(key)) read_unsigned(*v, out);
    }
    template <class Int>
    void optional_unsigned(std::string_view key, std::optional<Int>& out) {
        if (const CborValue* v = present(key)) {
            Int n{};
            if (read_unsigned(*v, n)) out = n;
        }
    }
    template <class Real>
    void optional_float(std::string_view key, std::optional<Real>& out) {
        if (const CborValue* v = present(key)) {
            if (v->type == Type::Float)
                out = static_cast<Real>(v->real);
            else
                bad = true;
        }
    }

    bool bad = false;

private:
    template <class Int>
    bool read_unsigned(const CborValue& v, Int& out) {
        if (v.type != Type::Unsigned || v.number > std::numeric_limits<Int>::max()) {
            bad = true;
            return false;
        }
        out = static_cast<Int>(v.number);
        return true;
    }

    std::vector<std::pair<std::string_view, const CborValue*>> pairs_;
};

bool read_measurements(const CborValue& value, photo::Measurements& m) {
    MapFields f(value);
    if (f.bad) return false;
    f.optional_float("focus", m.focus);
    f.optional_float("face_sharpness", m.face_sharpness);
    f.optional_float("soft_share", m.soft_share);
    f.optional_unsigned("faces", m.faces);
    f.optional_unsigned("faces_closed", m.faces_closed);
    f.optional_float("closed_eyes", m.closed_eyes);
    f.optional_float("underexposed", m.underexposed);
    f.optional_float("overexposed", m.overexposed);
    return !f.bad;
}

bool read_colour(const CborValue& value, std::optional<photo::Colour>& out) {
    MapFields f(value);
    if (f.bad) return false;
    const CborValue* h = f.get("hue");
    const CborValue* c = f.get("coverage");
    if (h == nullptr || c == nullptr || h->type != Type::Float || c->type != Type::Float) return false;
    out = photo::Colour{static_cast<float>(h->real), static_cast<float>(c->real)};
    return true;
}

}  // namespace

ExtraFields read_extra(const std::optional<CborItem>& item) {
    if (!item || item->bytes().empty()) return {};
    const CborValue value = item->value();
    if (untag(value).type == Type::Null) return {};
    MapFields f(value);
    if (f.bad) return {};
    ExtraFields out;
    std::string name;
    f.text("name", name);
    if (!name.empty()) out.name = std::move(name);
    f.required_unsigned("width", out.width);
    f.required_unsigned("height", out.height);
    f.text("format", out.format);
    f.optional_text("device", out.device);
    f.optional_text("kind", out.kind);
    f.optional_float("lat", out.lat);
    f.optional_float("lon", out.lon);
    f.flag("taken_from_file", out.taken_from_file);
    if (const CborValue* m = f.get("measurements"); m != nullptr && !read_measurements(*m, out.measurements))
        return {};
    if (const CborValue* c = f.present("colour"); c != nullptr && !read_colour(*c, out.colour)) return {};
    if (f.bad) return {};
    return out;
}

photo::BadShot read_bad_shot(const std::optional<CborItem>& item) {
    if (!item || item->bytes().empty()) return {};
    const CborValue value = item->value();
    if (untag(value).type == Type::Null) return {};
    MapFields f(value);
    if (f.bad) return {};
    photo::BadShot out;
    f.optional_float("blur", out.blur);
    f.optional_float("closed_eyes", out.closed_eyes);
    f.optional_float("underexposed", out.underexposed);
    f.optional_float("overexposed", out.overexposed);
    f.optional_unsigned("faces", out.faces);
    f.optional_unsigned("faces_closed", out.faces_closed);
    if (f.bad) return {};
    return out;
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
