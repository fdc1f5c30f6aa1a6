#include "scan/record_json.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace pelvor::scan {

using photo::BadShot;
using photo::Colour;
using photo::Measurements;
using photo::Photo;
using photo::Record;
using util::JsonReader;

namespace {

// ---- writing ----

void key(std::string& out, std::string_view k, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += k;  // our own keys never need escaping
    out += "\":";
}

template <class T, class F>
void optional_value(std::string& out, const std::optional<T>& v, F write) {
    if (v)
        write(out, *v);
    else
        out += "null";
}

// Members of a record of optional fields: only the present ones, in order.
class MemberWriter {
public:
    explicit MemberWriter(std::string& out) : out_(out) { out_ += '{'; }
    ~MemberWriter() { out_ += '}'; }
    template <class T, class F>
    void field(std::string_view k, const std::optional<T>& v, F write) {
        if (!v) return;
        key(out_, k, first_);
        first_ = false;
        write(out_, *v);
    }

private:
    std::string& out_;
    bool first_ = true;
};

void write_u16(std::string& out, std::uint16_t v) { util::json_append_u64(out, v); }

void write_measurements_json(const Measurements& m, std::string& out) {
    key(out, "measurements");
    MemberWriter w(out);
    w.field("focus", m.focus, util::json_append_f64);
    w.field("face_sharpness", m.face_sharpness, util::json_append_f64);
    w.field("soft_share", m.soft_share, util::json_append_f32);
    w.field("faces", m.faces, write_u16);
    w.field("faces_closed", m.faces_closed, write_u16);
    w.field("closed_eyes", m.closed_eyes, util::json_append_f32);
    w.field("underexposed", m.underexposed, util::json_append_f32);
    w.field("overexposed", m.overexposed, util::json_append_f32);
}

void write_bad_shot_json(const BadShot& b, std::string& out) {
    key(out, "bad_shot");
    MemberWriter w(out);
    w.field("blur", b.blur, util::json_append_f32);
    w.field("closed_eyes", b.closed_eyes, util::json_append_f32);
    w.field("underexposed", b.underexposed, util::json_append_f32);
    w.field("overexposed", b.overexposed, util::json_append_f32);
    w.field("faces", b.faces, write_u16);
    w.field("faces_closed", b.faces_closed, write_u16);
}

void write_preview_dims_json(const std::optional<std::pair<std::uint32_t, std::uint32_t>>& dims,
                             std::string& out) {
    key(out, "preview_dims");
    optional_value(out, dims, [](std::string& o, const auto& d) {
        o += '[';
        util::json_append_u64(o, d.first);
        o += ',';
        util::json_append_u64(o, d.second);
        o += ']';
    });
}

void write_colour_json(const std::optional<Colour>& colour, std::string& out) {
    key(out, "colour");
    // Both numbers of a colour must be there when it is: one that is not finite, which could
    // only be written as null, leaves the colour out rather than make the record unreadable.
    const bool finite = colour && std::isfinite(colour->hue) && std::isfinite(colour->coverage);
    optional_value(out, finite ? colour : std::nullopt, [](std::string& o, const Colour& c) {
        o += "{\"hue\":";
        util::json_append_f32(o, c.hue);
        o += ",\"coverage\":";
        util::json_append_f32(o, c.coverage);
        o += '}';
    });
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

template <class T, class F>
void read_optional(JsonReader& r, std::optional<T>& target, F read) {
    if (r.take_null())
        target.reset();
    else
        target = read();
}

// A float field holds a finite number or nothing: a number too large for its width (1e999) would
// read as an infinity, which no writer writes back as a number.
double read_finite_f64(JsonReader& r) {
    const double v = r.read_f64();
    if (!std::isfinite(v)) r.fail("number out of range");
    return v;
}
float read_finite_f32(JsonReader& r) {
    const float v = r.read_f32();
    if (!std::isfinite(v)) r.fail("number out of range");
    return v;
}

std::uint16_t read_u16(JsonReader& r) { return static_cast<std::uint16_t>(r.read_u64(UINT16_MAX)); }
std::uint32_t read_u32(JsonReader& r) { return static_cast<std::uint32_t>(r.read_u64(UINT32_MAX)); }

Measurements read_measurements_json(JsonReader& r) {
    static constexpr Names<8> kNames{"focus",        "face_sharpness", "soft_share",   "faces",
                                     "faces_closed", "closed_eyes",    "underexposed", "overexposed"};
    Measurements m;
    read_fields(r, kNames, 0, 0, [&](std::size_t i) {
        switch (i) {
            case 0:
                read_optional(r, m.focus, [&] { return read_finite_f64(r); });
                break;
            case 1:
                read_optional(r, m.face_sharpness, [&] { return read_finite_f64(r); });
                break;
            case 2:
                read_optional(r, m.soft_share, [&] { return read_finite_f32(r); });
                break;
            case 3:
                read_optional(r, m.faces, [&] { return read_u16(r); });
                break;
            case 4:
                read_optional(r, m.faces_closed, [&] { return read_u16(r); });
                break;
            case 5:
                read_optional(r, m.closed_eyes, [&] { return read_finite_f32(r); });
                break;
            case 6:
                read_optional(r, m.underexposed, [&] { return read_finite_f32(r); });
                break;
            case 7:
                read_optional(r, m.overexposed, [&] { return read_finite_f32(r); });
                break;
        }
    });
    return m;
}

BadShot read_bad_shot_json(JsonReader& r) {
    static constexpr Names<6> kNames{"blur",        "closed_eyes", "underexposed",
                                     "overexposed", "faces",       "faces_closed"};
    BadShot b;
    read_fields(r, kNames, 0, 0, [&](std::size_t i) {
        switch (i) {
            case 0:
                read_optional(r, b.blur, [&] { return read_finite_f32(r); });
                break;
            case 1:
                read_optional(r, b.closed_eyes, [&] { return read_finite_f32(r); });
                break;
            case 2:
                read_optional(r, b.underexposed, [&] { return read_finite_f32(r); });
                break;
            case 3:
                read_optional(r, b.overexposed, [&] { return read_finite_f32(r); });
                break;
            case 4:
                read_optional(r, b.faces, [&] { return read_u16(r); });
                break;
            case 5:
                read_optional(r, b.faces_closed, [&] { return read_u16(r); });
                break;
        }
    });
    return b;
}

Colour read_colour_json(JsonReader& r) {
    static constexpr Names<2> kNames{"hue", "coverage"};
    Colour c;
    read_fields(r, kNames, 0b11, 2, [&](std::size_t i) {
        if (i == 0)
            c.hue = read_finite_f32(r);
        else
            c.coverage = read_finite_f32(r);
    });
    return c;
}

std::pair<std::uint32_t, std::uint32_t> read_preview_dims(JsonReader& r) {
    r.begin_array();
    if (!r.next_element()) r.fail("two elements expected");
    const auto w = read_u32(r);
    if (!r.next_element()) r.fail("two elements expected");
    const auto h = read_u32(r);
    if (r.next_element()) r.fail("two elements expected");
    return {w, h};
}

Photo read_photo_json(JsonReader& r) {
    static constexpr Names<20> kNames{"path",         "name",    "size",    "width",  "height",
                                      "taken",        "blur",    "preview", "thumb",  "measurements",
                                      "bad_shot",     "library", "missing", "lat",    "lon",
                                      "preview_dims", "format",  "device",  "colour", "kind"};
    // path, name, size, width, height, taken (0-5) and preview (7)
    constexpr std::uint32_t kRequired = 0b111111 | 1u << 7;
    Photo p;
    read_fields(r, kNames, kRequired, 20, [&](std::size_t i) {
        switch (i) {
            case 0:
                p.path = r.read_string();
                break;
            case 1:
                p.name = r.read_string();
                break;
            case 2:
                p.size = r.read_u64();
                break;
            case 3:
                p.width = read_u32(r);
                break;
            case 4:
                p.height = read_u32(r);
                break;
            case 5:
                p.taken = r.read_i64();
                break;
            case 6:
                read_optional(r, p.blur, [&] { return read_finite_f64(r); });
                break;
            case 7:
                p.preview = r.read_string();
                break;
            case 8:
                read_optional(r, p.thumb, [&] { return r.read_string(); });
                break;
            case 9:
                p.measurements = read_measurements_json(r);
                break;
            case 10:
                p.bad_shot = read_bad_shot_json(r);
                break;
            case 11:
                p.library = r.read_bool();
                break;
            case 12:
                p.missing = r.read_bool();
                break;
            case 13:
                read_optional(r, p.lat, [&] { return read_finite_f64(r); });
                break;
            case 14:
                read_optional(r, p.lon, [&] { return read_finite_f64(r); });
                break;
            case 15:
                read_optional(r, p.preview_dims, [&] { return read_preview_dims(r); });
                break;
            case 16:
                p.format = r.read_string();
                break;
            case 17:
                read_optional(r, p.device, [&] { return r.read_string(); });
                break;
            case 18:
                read_optional(r, p.colour, [&] { return read_colour_json(r); });
                break;
            case 19:
                read_optional(r, p.kind, [&] { return r.read_string(); });
                break;
        }
    });
    return p;
}

std::array<u128, 3> read_turned(JsonReader& r) {
    std::array<u128, 3> turned{};
    r.begin_array();
    for (auto& t : turned) {
        if (!r.next_element()) r.fail("three elements expected");
        t = r.read_u128();
    }
    if (r.next_element()) r.fail("three elements expected");
    return turned;
}

}  // namespace

void write_photo_json(const Photo& p, std::string& out) { write_photo_json(p, p.bad_shot, out); }

void write_photo_json(const Photo& p, const BadShot& bad_shot, std::string& out) {
    out += '{';
    key(out, "path", true);
    util::json_append_string(out, p.path);
    key(out, "name");
    util::json_append_string(out, p.name);
    key(out, "size");
    util::json_append_u64(out, p.size);
    key(out, "width");
    util::json_append_u64(out, p.width);
    key(out, "height");
    util::json_append_u64(out, p.height);
    key(out, "taken");
    util::json_append_i64(out, p.taken);
    key(out, "blur");
    optional_value(out, p.blur, util::json_append_f64);
    key(out, "preview");
    util::json_append_string(out, p.preview);
    key(out, "thumb");
    optional_value(out, p.thumb, util::json_append_string);
    write_measurements_json(p.measurements, out);
    write_bad_shot_json(bad_shot, out);
    key(out, "library");
    util::json_append_bool(out, p.library);
    key(out, "missing");
    util::json_append_bool(out, p.missing);
    key(out, "lat");
    optional_value(out, p.lat, util::json_append_f64);
    key(out, "lon");
    optional_value(out, p.lon, util::json_append_f64);
    write_preview_dims_json(p.preview_dims, out);
    key(out, "format");
    util::json_append_string(out, p.format);
    key(out, "device");
    optional_value(out, p.device, util::json_append_string);
    write_colour_json(p.colour, out);
    key(out, "kind");
    optional_value(out, p.kind, util::json_append_string);
    out += '}';
}

void write_record_json(const Record& rec, std::string& out) {
    out += '{';
    key(out, "photo", true);
    write_photo_json(rec.photo, out);
    key(out, "sha");
    optional_value(out, rec.sha, util::json_append_string);
    key(out, "phash");
    optional_value(out, rec.phash, util::json_append_u128);
    if (rec.turned) {
        key(out, "turned");
        out += '[';
        for (std::size_t i = 0; i < 3; ++i) {
            if (i) out += ',';
            util::json_append_u128(out, (*rec.turned)[i]);
        }
        out += ']';
    }
    if (rec.taken_from_file) {
        key(out, "taken_from_file");
        util::json_append_bool(out, true);
    }
    if (rec.modified) {
        key(out, "modified");
        util::json_append_i64(out, *rec.modified);
    }
    out += '}';
}

Record read_record_json_or_throw(JsonReader& r) {
    static constexpr Names<6> kNames{"photo", "sha", "phash", "turned", "taken_from_file", "modified"};
    Record rec;
    read_fields(r, kNames, 0b1, 3, [&](std::size_t i) {
        switch (i) {
            case 0:
                rec.photo = read_photo_json(r);
                break;
            case 1:
                read_optional(r, rec.sha, [&] { return r.read_string(); });
                break;
            case 2:
                read_optional(r, rec.phash, [&] { return r.read_u128(); });
                break;
            case 3:
                read_optional(r, rec.turned, [&] { return read_turned(r); });
                break;
            case 4:
                rec.taken_from_file = r.read_bool();
                break;
            case 5:
                read_optional(r, rec.modified, [&] { return r.read_i64(); });
                break;
        }
    });
    return rec;
}

std::expected<Record, std::string> read_record_json(JsonReader& r) {
    try {
        return read_record_json_or_throw(r);
    } catch (const util::JsonError& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace pelvor::scan
