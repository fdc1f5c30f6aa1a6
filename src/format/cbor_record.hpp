// Reading a CBOR map of named fields: each field at most once, unknown fields skipped, and the
// fields a record cannot do without all present.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/cbor_reader.hpp"

namespace pelvor::format {

inline bool key_is(std::span<const std::uint8_t> key, std::string_view name) {
    return std::equal(key.begin(), key.end(), name.begin(), name.end(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

// Which fields of one record have been seen, one bit each: a field twice is refused.
struct Seen {
    std::uint32_t bits = 0;
    bool first(int field) {
        const std::uint32_t bit = 1u << field;
        if (bits & bit) return false;
        bits |= bit;
        return true;
    }
    bool all(std::uint32_t mask) const { return (bits & mask) == mask; }
};

// What reading one key came to.
enum class FieldRead { Failed, Done, Unknown };

// A known field's value has been read (`ok`) and is the first of its kind.
inline FieldRead field(Seen& seen, int index, bool ok) {
    return ok && seen.first(index) ? FieldRead::Done : FieldRead::Failed;
}

// A record map at `level`: `on_key(key, seen)` reads a known field's value, or says it is
// unknown so that its value is skipped. Fields in `required` must all be present.
template <class F>
bool read_record(CborReader& r, int level, F&& on_key, std::uint32_t required) {
    CborReader::Container map;
    if (!r.enter_map(level, map)) return false;
    Seen seen;
    while (r.next(map)) {
        std::span<const std::uint8_t> key;
        if (!r.key(key)) return false;
        const FieldRead outcome = on_key(key, seen);
        if (outcome == FieldRead::Failed) return false;
        if (outcome == FieldRead::Unknown && !r.skip(level + 1)) return false;
    }
    return seen.all(required);
}

}  // namespace pelvor::format
