/*
 * Encodes CBOR items into a caller's byte vector, appending each item's head and then its payload.
 * head picks the shortest argument width, and float64 tries exact_half, then exact_single, then
 * writes all eight double bytes, so a float takes the narrowest precision that gives back the same
 * value. Nothing tracks container counts: array and map write only a head, and the caller must
 * follow it with that many items or pairs.
 */
#include "format/cbor_writer.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace pelvor::format {

namespace {

// The half-precision bits of a value that half precision holds exactly.
std::optional<std::uint16_t> exact_half(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const std::uint16_t sign = (bits >> 63) ? 0x8000 : 0;
    if (std::isnan(value)) {
        // A NaN keeps its payload: only those whose dropped mantissa bits are zero narrow.
        const std::uint64_t mantissa = bits & 0xFFFFFFFFFFFFFull;
        // A double's mantissa has 52 bits and a half's has 10, so the low 42 are dropped; a NaN
        // whose kept bits are zero always has some dropped bit set, so it never narrows into the
        // infinity pattern.
        if ((mantissa & ((1ull << 42) - 1)) != 0) return std::nullopt;
        return static_cast<std::uint16_t>(sign | 0x7C00 | (mantissa >> 42));
    }
    if (std::isinf(value)) return static_cast<std::uint16_t>(sign | 0x7C00);
    const double magnitude = std::fabs(value);
    // Returns a zero that keeps its sign.
    if (magnitude == 0) return sign;
    int exponent = 0;
    const double fraction =
        std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent, fraction in [0.5, 1)
    const int e = exponent - 1;            // magnitude = (2 * fraction) * 2^e
    // An e above 15 would need a half exponent field past 30, and 31 is reserved for infinity and
    // NaN.
    if (e > 15) return std::nullopt;
    if (e >= -14) {
        // Example: 1.5 gives fraction 0.75 and e 0, so scaled is 512 and the result is (15 << 10)
        // | 512, which is 0x3E00; any set bit below the tenth mantissa bit leaves scaled
        // fractional, and the value is refused.
        const double scaled = (2 * fraction - 1) * 1024;
        if (scaled != std::floor(scaled)) return std::nullopt;
        return static_cast<std::uint16_t>(sign | ((e + 15) << 10) | static_cast<std::uint16_t>(scaled));
    }
    // Subnormal halves are multiples of 2^-24 below 2^-14.
    const double scaled = std::ldexp(magnitude, 24);
    // Example: 2^-24 scales to 1 and gives 0x0001, while 2^-25 scales to 0.5 and is refused.
    if (scaled != std::floor(scaled) || scaled < 1) return std::nullopt;
    return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(scaled));
}

std::optional<std::uint32_t> exact_single(double value) {
    if (std::isnan(value)) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        const std::uint64_t mantissa = bits & 0xFFFFFFFFFFFFFull;
        // Single precision keeps 23 of the 52 mantissa bits, so the low 29 must be zero, under the
        // same rule as in exact_half.
        if ((mantissa & ((1ull << 29) - 1)) != 0) return std::nullopt;
        return static_cast<std::uint32_t>(((bits >> 63) << 31) | 0x7F800000u | (mantissa >> 29));
    }
    const auto single = static_cast<float>(value);
    // The round trip refuses any value that single precision would round.
    if (static_cast<double>(single) != value) return std::nullopt;
    return std::bit_cast<std::uint32_t>(single);
}

}  // namespace

void CborWriter::head(std::uint8_t major, std::uint64_t argument) {
    const auto m = static_cast<std::uint8_t>(major << 5);
    // Arguments 0 to 23 fit in the initial byte's low five bits, with no bytes after it.
    if (argument < 24) {
        out_.push_back(static_cast<std::uint8_t>(m | argument));
        return;
    }
    int width = 8;
    std::uint8_t info = 27;
    if (argument <= 0xFF) {
        width = 1;
        info = 24;
    } else if (argument <= 0xFFFF) {
        width = 2;
        info = 25;
    } else if (argument <= 0xFFFFFFFF) {
        width = 4;
        info = 26;
    }
    out_.push_back(static_cast<std::uint8_t>(m | info));
    // Written big-endian. Example: 500 needs two bytes, so an unsigned 500 becomes 0x19 0x01 0xF4.
    for (int i = width - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(argument >> (8 * i)));
}

void CborWriter::signed_int(std::int64_t value) {
    // CBOR negative n stands for -1 - n, and computing -(value + 1) keeps INT64_MIN in range: it
    // maps to 2^63 - 1, and -1 maps to 0.
    if (value >= 0)
        head(cbor::Unsigned, static_cast<std::uint64_t>(value));
    else
        head(cbor::Negative, static_cast<std::uint64_t>(-(value + 1)));
}

void CborWriter::bytes(std::span<const std::uint8_t> value) {
    head(cbor::Bytes, value.size());
    out_.insert(out_.end(), value.begin(), value.end());
}

void CborWriter::text(std::string_view value) {
    head(cbor::Text, value.size());
    out_.insert(out_.end(), value.begin(), value.end());
}

void CborWriter::float64(double value) {
    if (auto half = exact_half(value)) {
        // 0xF9, 0xFA and 0xFB are major type 7 with additional information 25, 26 and 27, which
        // mark half, single and double floats; each is followed by its bits in big-endian order.
        out_.push_back(0xF9);
        out_.push_back(static_cast<std::uint8_t>(*half >> 8));
        out_.push_back(static_cast<std::uint8_t>(*half));
        return;
    }
    if (auto single = exact_single(value)) {
        out_.push_back(0xFA);
        for (int i = 3; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(*single >> (8 * i)));
        return;
    }
    const auto bits = std::bit_cast<std::uint64_t>(value);
    out_.push_back(0xFB);
    for (int i = 7; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

}  // namespace pelvor::format
