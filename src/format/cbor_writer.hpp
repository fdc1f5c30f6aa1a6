// CBOR in its preferred serialization: definite lengths, shortest integer arguments, and floats in
// the narrowest of half, single and double precision that holds the value exactly.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pelvor::format {

namespace cbor {
enum Major : std::uint8_t {
    Unsigned = 0,
    Negative = 1,
    Bytes = 2,
    Text = 3,
    Array = 4,
    Map = 5,
    Tag = 6,
    Simple = 7,
};
}  // namespace cbor

class CborWriter {
public:
    explicit CborWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void head(std::uint8_t major, std::uint64_t argument);
    void unsigned_int(std::uint64_t value) { head(cbor::Unsigned, value); }
    void signed_int(std::int64_t value);
    // -1 - n, for the whole negative range of CBOR.
    void negative(std::uint64_t n) { head(cbor::Negative, n); }
    void bytes(std::span<const std::uint8_t> value);
    void text(std::string_view value);
    void array(std::uint64_t count) { head(cbor::Array, count); }
    void map(std::uint64_t count) { head(cbor::Map, count); }
    void tag(std::uint64_t number) { head(cbor::Tag, number); }
    void boolean(bool value) { out_.push_back(value ? 0xF5 : 0xF4); }
    void null() { out_.push_back(0xF6); }
    void undefined() { out_.push_back(0xF7); }
    void float64(double value);
    // Bytes that already hold complete, well-formed items.
    void raw(std::span<const std::uint8_t> items) { out_.insert(out_.end(), items.begin(), items.end()); }

private:
    std::vector<std::uint8_t>& out_;
};

}  // namespace pelvor::format
