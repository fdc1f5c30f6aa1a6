/*
 * Converts between a CBOR item's bytes and the CborValue tree. Encoding walks the tree recursively
 * into a CborWriter. Decoding uses a Cursor that does no bounds checks, so value() relies on bytes
 * that passed parse(), which checks them with CborReader, or that came from encode() or trusted().
 * Maps are held in the tree as a flat key, value, key, value list.
 */
#include "format/cbor_item.hpp"

#include <bit>
#include <cmath>

#include "format/cbor_reader.hpp"
#include "format/cbor_writer.hpp"

namespace pelvor::format {

namespace {

// Recursion depth follows the tree: one frame for each nested array, map or tag.
void write_value(CborWriter& w, const CborValue& v) {
    using T = CborValue::Type;
    switch (v.type) {
        case T::Unsigned:
            w.unsigned_int(v.number);
            break;
        case T::Negative:
            w.negative(v.number);
            break;
        case T::Bytes:
            w.bytes({reinterpret_cast<const std::uint8_t*>(v.string.data()), v.string.size()});
            break;
        case T::Text:
            w.text(v.string);
            break;
        case T::Array:
            w.array(v.items.size());
            for (const auto& item : v.items) write_value(w, item);
            break;
        case T::Map:
            // Writes size / 2 pairs, and the loop stops at the same point, so an odd last item is
            // not written and the head's count matches what follows.
            w.map(v.items.size() / 2);
            for (std::size_t i = 0; i + 1 < v.items.size(); i += 2) {
                write_value(w, v.items[i]);
                write_value(w, v.items[i + 1]);
            }
            break;
        case T::Tag:
            w.tag(v.number);
            // A tag with no item gets null as its content, so the output is still one complete
            // item.
            if (v.items.empty())
                w.null();
            else
                write_value(w, v.items.front());
            break;
        case T::Bool:
            w.boolean(v.number != 0);
            break;
        case T::Null:
            w.null();
            break;
        case T::Undefined:
            w.undefined();
            break;
        case T::Float:
            w.float64(v.real);
            break;
    }
}

// Walks bytes that have already been checked as one well-formed item.
struct Cursor {
    std::span<const std::uint8_t> in;
    std::size_t pos = 0;

    // An info below 24 is the argument itself. Infos 24 to 27 take 1, 2, 4 or 8 following
    // big-endian bytes, and 31 (indefinite) leaves the argument at 31.
    void head(std::uint8_t& major, std::uint8_t& info, std::uint64_t& arg) {
        const std::uint8_t b = in[pos++];
        major = b >> 5;
        info = b & 0x1F;
        arg = info;
        if (info >= 24 && info <= 27) {
            const std::size_t width = std::size_t{1} << (info - 24);
            arg = 0;
            for (std::size_t i = 0; i < width; ++i) arg = (arg << 8) | in[pos + i];
            pos += width;
        }
    }

    bool at_break() {
        if (in[pos] != 0xFF) return false;
        ++pos;
        return true;
    }

    CborValue value() {
        using T = CborValue::Type;
        std::uint8_t major = 0, info = 0;
        std::uint64_t arg = 0;
        head(major, info, arg);
        CborValue out;
        switch (major) {
            case 0:
                return CborValue::unsigned_int(arg);
            case 1:
                out.type = T::Negative;
                out.number = arg;
                return out;
            case 2:
            case 3:
                out.type = major == 2 ? T::Bytes : T::Text;
                // Indefinite strings are joined from their chunks up to the break, so the tree
                // keeps no trace of the chunking.
                if (info != 31) {
                    append(out.string, arg);
                    return out;
                }
                while (!at_break()) {
                    head(major, info, arg);
                    append(out.string, arg);
                }
                return out;
            case 4:
            case 5: {
                out.type = major == 4 ? T::Array : T::Map;
                const int per_item = major == 5 ? 2 : 1;
                if (info == 31) {
                    // A map reads two values per step, key then value, into the flat items list.
                    while (!at_break())
                        for (int k = 0; k < per_item; ++k) out.items.push_back(value());
                } else {
                    for (std::uint64_t i = 0; i < arg; ++i)
                        for (int k = 0; k < per_item; ++k) out.items.push_back(value());
                }
                return out;
            }
            case 6:
                return CborValue::tag(arg, value());
            default:
                // Simple values 20, 21 and 23 and the three float widths are mapped; 22 and every
                // other info come back as null.
                switch (info) {
                    case 20:
                        return CborValue::boolean(false);
                    case 21:
                        return CborValue::boolean(true);
                    case 23:
                        return CborValue::undefined();
                    case 25:
                        return CborValue::float64(half_to_double(static_cast<std::uint16_t>(arg)));
                    case 26:
                        return CborValue::float64(single_to_double(static_cast<std::uint32_t>(arg)));
                    case 27:
                        return CborValue::float64(std::bit_cast<double>(arg));
                    default:
                        return CborValue::null();
                }
        }
    }

    void append(std::string& out, std::uint64_t length) {
        out.append(reinterpret_cast<const char*>(in.data() + pos), static_cast<std::size_t>(length));
        pos += static_cast<std::size_t>(length);
    }
};

}  // namespace

CborValue CborValue::signed_int(std::int64_t v) {
    if (v >= 0) return unsigned_int(static_cast<std::uint64_t>(v));
    CborValue out = of(Type::Negative);
    // Stores n of -1 - n. Using -(v + 1) avoids negating INT64_MIN: v = -1 gives 0, and INT64_MIN
    // gives INT64_MAX.
    out.number = static_cast<std::uint64_t>(-(v + 1));
    return out;
}

CborValue CborValue::bytes(std::span<const std::uint8_t> v) {
    CborValue out = of(Type::Bytes);
    out.string.assign(reinterpret_cast<const char*>(v.data()), v.size());
    return out;
}

CborValue CborValue::tag(std::uint64_t number, CborValue item) {
    CborValue out = of(Type::Tag, number);
    out.items.push_back(std::move(item));
    return out;
}

CborValue& CborValue::set(std::string key, CborValue value) {
    items.push_back(text(std::move(key)));
    items.push_back(std::move(value));
    return *this;
}

const CborValue* CborValue::find(std::string_view key) const {
    if (type != Type::Map) return nullptr;
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        const CborValue* k = &items[i];
        while (k->type == Type::Tag && !k->items.empty()) k = &k->items.front();
        // A linear scan that returns the first match, so a later duplicate key is never found.
        if (k->type == Type::Text && k->string == key) return &items[i + 1];
    }
    return nullptr;
}

std::optional<CborItem> CborItem::parse(std::span<const std::uint8_t> bytes) {
    CborReader r(bytes);
    // Skipping at level 1 with text checking validates the whole item. A position short of the end
    // means trailing bytes, and the parse fails.
    if (!r.skip(1, true) || r.position() != bytes.size()) return std::nullopt;
    return CborItem(bytes);
}

CborItem CborItem::encode(const CborValue& value) {
    std::vector<std::uint8_t> out;
    CborWriter w(out);
    write_value(w, value);
    // The span constructor leaves the vector empty, and the written bytes then replace it.
    CborItem item(std::span<const std::uint8_t>{});
    item.bytes_ = std::move(out);
    return item;
}

CborValue CborItem::value() const {
    // Empty bytes read as null instead of letting the cursor index past the end.
    if (bytes_.empty()) return CborValue::null();
    Cursor c{bytes_};
    return c.value();
}

}  // namespace pelvor::format
