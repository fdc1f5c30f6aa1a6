// Free-form CBOR carried through a manifest untouched ("bad_shot", "extra"): the item's own
// bytes, and a tree form for building and reading one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelvor::format {

struct CborValue {
    enum class Type : std::uint8_t {
        Unsigned,
        Negative,
        Bytes,
        Text,
        Array,
        Map,
        Tag,
        Bool,
        Null,
        Undefined,
        Float
    };

    Type type = Type::Null;
    std::uint64_t number = 0;  // Unsigned: the value; Negative: n of -1 - n; Tag: its number; Bool: 0 or 1
    double real = 0;           // Float
    std::string string;        // Text (UTF-8) and Bytes
    std::vector<CborValue> items;  // Array: the items; Map: key, value, key, value...; Tag: the tagged item

    static CborValue of(Type t, std::uint64_t number = 0) {
        CborValue v;
        v.type = t;
        v.number = number;
        return v;
    }
    static CborValue unsigned_int(std::uint64_t v) { return of(Type::Unsigned, v); }
    static CborValue signed_int(std::int64_t v);
    static CborValue float64(double v) {
        CborValue out = of(Type::Float);
        out.real = v;
        return out;
    }
    static CborValue text(std::string v) {
        CborValue out = of(Type::Text);
        out.string = std::move(v);
        return out;
    }
    static CborValue bytes(std::span<const std::uint8_t> v);
    static CborValue boolean(bool v) { return of(Type::Bool, v ? 1 : 0); }
    static CborValue null() { return {}; }
    static CborValue undefined() { return of(Type::Undefined); }
    static CborValue array() { return of(Type::Array); }
    static CborValue map() { return of(Type::Map); }
    static CborValue tag(std::uint64_t number, CborValue item);

    CborValue& push(CborValue item) {
        items.push_back(std::move(item));
        return *this;
    }
    // Appends a pair with a text key; keys keep the order they are added in.
    CborValue& set(std::string key, CborValue value);
    // The value of the first pair whose key is this text, looking through tags on keys.
    const CborValue* find(std::string_view key) const;
    std::size_t map_size() const { return items.size() / 2; }

    friend bool operator==(const CborValue&, const CborValue&) = default;
};

class CborItem {
public:
    // Exactly one well-formed item (valid UTF-8 in its texts, at most 256 levels deep), nothing after it.
    static std::optional<CborItem> parse(std::span<const std::uint8_t> bytes);
    // The preferred serialization of a tree.
    static CborItem encode(const CborValue& value);
    // Bytes a decoder has already checked.
    static CborItem trusted(std::span<const std::uint8_t> bytes) { return CborItem(bytes); }

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    CborValue value() const;

    friend bool operator==(const CborItem&, const CborItem&) = default;

private:
    explicit CborItem(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    std::vector<std::uint8_t> bytes_;
};

}  // namespace pelvor::format
