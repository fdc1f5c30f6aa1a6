/*
 * Reads CBOR from an input span with a running position; each typed reader returns false when the
 * next bytes are not what was asked for. head() decodes an initial byte and its argument. skip()
 * validates and passes over a whole item within the depth limit. enter() and next() step through
 * arrays and maps whose elements are read with key(), integer(), text(), fixed_bytes() and the
 * like. Most readers first pass over tags, while integer reads keep tags 2 and 3 as big numbers.
 */
#include "format/cbor_reader.hpp"

#include <bit>
#include <cmath>

namespace pelvor::format {

double half_to_double(std::uint16_t half) {
    const bool negative = (half & 0x8000) != 0;
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    // Exponent 31 is infinity or NaN: the 10 mantissa bits move to the top of the double's 52-bit
    // mantissa (shift 42), so a NaN keeps its payload and quiet bit.
    if (exponent == 31) {
        const std::uint64_t bits = (negative ? 1ull << 63 : 0) | 0x7FF0000000000000ull |
                                   (static_cast<std::uint64_t>(mantissa) << 42);
        return std::bit_cast<double>(bits);
    }
    // Subnormals are mantissa × 2^-24, and normals add the hidden bit. For example, 0x3C00 has
    // exponent 15 and mantissa 0, giving 1024 × 2^-10 = 1.0.
    const double magnitude =
        exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(mantissa + 1024, exponent - 25);
    return negative ? -magnitude : magnitude;
}

double single_to_double(std::uint32_t bits) {
    if ((bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0) {
        // A NaN: the conversion by the processor would set the quiet bit.
        const std::uint64_t wide = (static_cast<std::uint64_t>(bits >> 31) << 63) | 0x7FF0000000000000ull |
                                   (static_cast<std::uint64_t>(bits & 0x007FFFFFu) << 29);
        // The 23 mantissa bits move up by 29 into the 52-bit field, under the sign and an all-ones
        // exponent.
        return std::bit_cast<double>(wide);
    }
    return std::bit_cast<float>(bits);
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        // The lead byte sets the sequence length and the smallest code point it may carry.
        // Continuation bytes (10xxxxxx) and 0xF8 to 0xFF as lead bytes are refused below.
        if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        // A sequence cut short by the end of the input is refused.
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const std::uint8_t c = bytes[i + k];
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Refuses overlong forms (C0 80 gives 0, which is below 0x80), values past 0x10FFFF, and
        // surrogates (ED A0 80 gives 0xD800).
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bool CborReader::head(Head& out) {
    std::uint8_t initial = 0;
    if (!peek(initial)) return false;
    ++pos_;
    out.major = initial >> 5;
    out.info = initial & 0x1F;
    out.argument = 0;
    if (out.info < 24) {
        out.argument = out.info;
        return true;
    }
    if (out.info == 31) {
        // Indefinite strings and containers, or the break code.
        return out.major == 2 || out.major == 3 || out.major == 4 || out.major == 5 || out.major == 7;
    }
    // Infos 28 to 30 are reserved and refused.
    if (out.info > 27) return false;
    // Infos 24 to 27 give a 1, 2, 4 or 8-byte big-endian argument, and all of it must be present.
    const std::size_t width = std::size_t{1} << (out.info - 24);
    if (left() < width) return false;
    for (std::size_t i = 0; i < width; ++i) out.argument = (out.argument << 8) | in_[pos_ + i];
    pos_ += width;
    return true;
}

bool CborReader::skip_string(const Head& h, bool check_text) {
    const bool is_text = h.major == 3;
    if (!h.indefinite()) {
        if (h.argument > left()) return false;
        const auto body = in_.subspan(pos_, static_cast<std::size_t>(h.argument));
        if (is_text && check_text && !is_valid_utf8(body)) return false;
        pos_ += body.size();
        return true;
    }
    for (;;) {
        Head c;
        if (!head(c)) return false;
        if (c.major == 7 && c.info == 31) return true;
        // Each chunk of an indefinite string must be a definite string of the same major type.
        if (c.major != h.major || c.indefinite()) return false;
        if (!skip_string(c, check_text)) return false;
    }
}

bool CborReader::skip(int level, bool check_text) {
    Head h;
    if (!head(h)) return false;
    switch (h.major) {
        case 0:
        case 1:
            return true;
        case 2:
        case 3:
            return skip_string(h, check_text);
        case 4:
        case 5: {
            // Depth is checked where a container opens, so a container above kMaxDepth is refused
            // even when it is empty.
            if (level > kMaxDepth) return false;
            const int per_item = h.major == 5 ? 2 : 1;
            if (h.indefinite()) {
                for (;;) {
                    std::uint8_t b = 0;
                    if (!peek(b)) return false;
                    // The break is only looked for before a key. A break between a map's key and
                    // value therefore reaches skip() and is refused as a stray break code.
                    if (b == 0xFF) {
                        ++pos_;
                        return true;
                    }
                    for (int k = 0; k < per_item; ++k)
                        if (!skip(level + 1, check_text)) return false;
                }
            }
            for (std::uint64_t i = 0; i < h.argument; ++i)
                for (int k = 0; k < per_item; ++k)
                    if (!skip(level + 1, check_text)) return false;
            return true;
        }
        case 6: {
            // A big number (tag 2 or 3 on a byte string) adds no level; any other tag does.
            std::uint8_t b = 0;
            // Tag 2 over a byte string is skipped at the same level, but tag 2 over an array costs
            // a level like any other tag.
            if ((h.argument == 2 || h.argument == 3) && peek(b) && (b >> 5) == 2)
                return skip(level, check_text);
            if (level > kMaxDepth) return false;
            return skip(level + 1, check_text);
        }
        default:
            // false, true, null, undefined and the three float widths; every other simple value
            // and a break code out of place are refused.
            return (h.info >= 20 && h.info <= 23) || (h.info >= 25 && h.info <= 27);
    }
}

void CborReader::skip_tags(bool keep_bignum) {
    for (;;) {
        std::uint8_t b = 0;
        // Each tag head is consumed. If a head fails, the position goes back so the caller's own
        // read meets the bad byte.
        if (!peek(b) || (b >> 5) != 6) return;
        const std::size_t at = pos_;
        Head h;
        if (!head(h)) {
            pos_ = at;
            return;
        }
        // Stops in front of a big-number tag so that integer() can read it as one value.
        if (keep_bignum && (h.argument == 2 || h.argument == 3)) {
            pos_ = at;
            return;
        }
    }
}

bool CborReader::enter(std::uint8_t major, int level, Container& out) {
    skip_tags(false);
    Head h;
    if (!head(h) || h.major != major || level > kMaxDepth) return false;
    out.indefinite = h.indefinite();
    // For a map the argument counts pairs; for an array it counts items.
    out.remaining = h.argument;
    return true;
}

bool CborReader::next(Container& c) {
    if (c.indefinite) {
        std::uint8_t b = 0;
        // Consumes the break and reports the end. A definite container instead counts down the
        // argument stored by enter().
        if (peek(b) && b == 0xFF) {
            ++pos_;
            return false;
        }
        return true;  // a missing break shows up as a failure of the item read next
    }
    if (c.remaining == 0) return false;
    --c.remaining;
    return true;
}

bool CborReader::key(std::span<const std::uint8_t>& out) {
    skip_tags(false);
    Head h;
    if (!head(h) || (h.major != 2 && h.major != 3) || h.indefinite()) return false;
    // The key is a view into the input, at most kMaxKey bytes long; indefinite keys are refused.
    if (h.argument > kMaxKey || h.argument > left()) return false;
    out = in_.subspan(pos_, static_cast<std::size_t>(h.argument));
    if (h.major == 3 && !is_valid_utf8(out)) return false;
    pos_ += out.size();
    return true;
}

bool CborReader::integer(bool& negative, unsigned __int128& magnitude) {
    skip_tags(true);
    Head h;
    if (!head(h)) return false;
    if (h.major == 0 || h.major == 1) {
        negative = h.major == 1;
        magnitude = h.argument;
        return true;
    }
    // skip_tags(true) stops only at tag 2 or 3, so any tag here is a big number, and tag 3 means
    // -1 - n.
    if (h.major != 6) return false;
    // A big number: the byte string's value, at most 16 bytes once its leading zeros are gone.
    negative = h.argument == 3;
    magnitude = 0;
    int significant = 0;
    bool fits = true;
    const bool read = byte_chunks([&](std::span<const std::uint8_t> chunk) {
        for (std::uint8_t b : chunk) {
            // Leading zero bytes do not count, so 17 bytes that begin with 00 still fit. Any byte
            // beyond 16 significant ones marks the value as too big.
            if (significant == 0 && b == 0) continue;
            if (++significant > 16) fits = false;
            magnitude = (magnitude << 8) | b;
        }
    });
    return read && fits;
}

bool CborReader::unsigned_int(std::uint64_t max, std::uint64_t& out) {
    bool negative = false;
    unsigned __int128 magnitude = 0;
    // Negative values and magnitudes above max are refused, big numbers included.
    if (!integer(negative, magnitude) || negative || magnitude > max) return false;
    out = static_cast<std::uint64_t>(magnitude);
    return true;
}

bool CborReader::signed_int(std::int64_t& out) {
    bool negative = false;
    unsigned __int128 magnitude = 0;
    if (!integer(negative, magnitude)) return false;
    constexpr unsigned __int128 kMax = static_cast<unsigned __int128>(INT64_MAX);
    if (magnitude > kMax) return false;  // -1 - magnitude stays >= INT64_MIN for negatives too
    const auto m = static_cast<std::int64_t>(magnitude);
    // Major 1 with argument 0 gives -1, and argument INT64_MAX gives INT64_MIN.
    out = negative ? -1 - m : m;
    return true;
}

bool CborReader::float64(double& out) {
    skip_tags(false);
    Head h;
    if (!head(h) || h.major != 7) return false;
    // Only the three float widths are accepted; integers are not converted.
    switch (h.info) {
        case 25:
            out = half_to_double(static_cast<std::uint16_t>(h.argument));
            return true;
        case 26:
            out = single_to_double(static_cast<std::uint32_t>(h.argument));
            return true;
        case 27:
            out = std::bit_cast<double>(h.argument);
            return true;
        default:
            return false;
    }
}

bool CborReader::boolean(bool& out) {
    skip_tags(false);
    Head h;
    if (!head(h) || h.major != 7 || (h.info != 20 && h.info != 21)) return false;
    out = h.info == 21;
    return true;
}

bool CborReader::text(std::string& out) {
    skip_tags(false);
    out.clear();
    Head h;
    if (!head(h) || h.major != 3) return false;
    // Each chunk is checked for UTF-8 on its own, so a code point split across two chunks fails.
    auto take = [&](const Head& piece) {
        if (piece.argument > left()) return false;
        const auto body = in_.subspan(pos_, static_cast<std::size_t>(piece.argument));
        if (!is_valid_utf8(body)) return false;
        out.append(reinterpret_cast<const char*>(body.data()), body.size());
        pos_ += body.size();
        return true;
    };
    if (!h.indefinite()) return take(h);
    for (;;) {
        Head c;
        if (!head(c)) return false;
        if (c.major == 7 && c.info == 31) return true;
        if (c.major != 3 || c.indefinite() || !take(c)) return false;
    }
}

bool CborReader::fixed_bytes(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    bool fits = true;
    const bool read = byte_chunks([&](std::span<const std::uint8_t> chunk) {
        if (!fits || chunk.size() > out.size() - filled) {
            fits = false;
            return;
        }
        std::copy(chunk.begin(), chunk.end(), out.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += chunk.size();
    });
    // The chunks must add up to exactly out.size(). Copying stops at the first chunk that would
    // overflow, and a shorter string fails the count.
    return read && fits && filled == out.size();
}

bool CborReader::null_or_undefined(bool allow_undefined, bool integer) {
    // Tags are consumed either way, except that a big-number tag is left in place when integer is
    // set. If the next item is neither null nor an allowed undefined, nothing after the tags is
    // consumed.
    skip_tags(integer);
    std::uint8_t b = 0;
    if (!peek(b)) return false;
    if (b == 0xF6 || (allow_undefined && b == 0xF7)) {
        ++pos_;
        return true;
    }
    return false;
}

bool CborReader::next_is_bytes() {
    skip_tags(false);
    std::uint8_t b = 0;
    // Consumes any leading tags, then peeks at the byte string head without consuming it.
    return peek(b) && (b >> 5) == 2;
}

}  // namespace pelvor::format
