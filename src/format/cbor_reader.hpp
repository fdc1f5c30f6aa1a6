// A strict, allocation-free cursor over CBOR input. Every read checks the bytes that are
// actually there before trusting a declared length, and containers deeper than 256 levels are
// refused, so hostile input can cost neither memory nor stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pelvor::format {

bool is_valid_utf8(std::span<const std::uint8_t> bytes);
// Half and single precision bits as a double; NaN payloads are kept bit for bit.
double half_to_double(std::uint16_t bits);
double single_to_double(std::uint32_t bits);

class CborReader {
public:
    static constexpr int kMaxDepth = 256;
    static constexpr std::size_t kMaxKey = 4096;

    struct Head {
        std::uint8_t major = 0;
        std::uint8_t info = 0;  // the low five bits of the initial byte
        std::uint64_t argument = 0;
        bool indefinite() const { return info == 31; }
    };

    // An open array or map: counts down a definite length, or waits for the break code.
    struct Container {
        bool indefinite = false;
        std::uint64_t remaining = 0;  // items (arrays) or pairs (maps) still to come
    };

    explicit CborReader(std::span<const std::uint8_t> input) : in_(input) {}

    std::size_t position() const { return pos_; }
    std::span<const std::uint8_t> consumed_since(std::size_t start) const {
        return in_.subspan(start, pos_ - start);
    }

    // The initial byte and its argument. Reserved additional information and indefinite
    // lengths on kinds that have none fail; a lone break code comes back as major 7, info 31.
    [[nodiscard]] bool head(Head& out);

    // Skips one well-formed item whose containers would stand at `level` (1 = top). Tags count
    // as a level, except the big-number tags 2 and 3. With `check_text`, text must be UTF-8.
    [[nodiscard]] bool skip(int level, bool check_text = false);

    // Opens a map or an array at `level`, tags in front skipped. Fails on any other item.
    [[nodiscard]] bool enter_map(int level, Container& out) { return enter(5, level, out); }
    [[nodiscard]] bool enter_array(int level, Container& out) { return enter(4, level, out); }
    // True while the container has another item (or pair); consumes the break code at its end.
    bool next(Container& c);

    // A map key: a definite text (UTF-8) or byte string of at most 4096 bytes, tags in front
    // skipped; the bytes are viewed in place.
    [[nodiscard]] bool key(std::span<const std::uint8_t>& out);

    // Scalars with tags in front skipped. Integers also come as big numbers (tags 2 and 3) of
    // at most 16 significant bytes; the value must fit the target.
    [[nodiscard]] bool unsigned_int(std::uint64_t max, std::uint64_t& out);
    // An unsigned integer that fits 32 bits; `out` is 0 when it does not.
    [[nodiscard]] bool unsigned_32(std::uint32_t& out) {
        std::uint64_t wide = 0;
        const bool ok = unsigned_int(0xFFFFFFFF, wide);
        out = static_cast<std::uint32_t>(wide);
        return ok;
    }
    [[nodiscard]] bool signed_int(std::int64_t& out);
    [[nodiscard]] bool float64(double& out);
    [[nodiscard]] bool boolean(bool& out);
    [[nodiscard]] bool text(std::string& out);
    // A byte string of exactly out.size() bytes, definite or in chunks.
    [[nodiscard]] bool fixed_bytes(std::span<std::uint8_t> out);
    // A byte string, definite or in chunks, handed over chunk by chunk.
    template <class F>
    [[nodiscard]] bool byte_chunks(F&& each);

    // Consumes tags and then null (and, if allowed, undefined) when that is what comes next.
    // Leaves the big-number tags in place when `integer` is set.
    bool null_or_undefined(bool allow_undefined, bool integer = false);

    // Whether the next item (after tags) is a byte string.
    bool next_is_bytes();
    // The next initial byte, tags not skipped.
    bool peek_initial(std::uint8_t& byte) const { return peek(byte); }
    void consume_initial() { ++pos_; }

private:
    [[nodiscard]] bool enter(std::uint8_t major, int level, Container& out);
    [[nodiscard]] bool integer(bool& negative, unsigned __int128& magnitude);
    [[nodiscard]] bool skip_string(const Head& h, bool check_text);
    void skip_tags(bool keep_bignum);
    bool peek(std::uint8_t& byte) const {
        if (pos_ >= in_.size()) return false;
        byte = in_[pos_];
        return true;
    }
    std::size_t left() const { return in_.size() - pos_; }

    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
};

template <class F>
bool CborReader::byte_chunks(F&& each) {
    skip_tags(false);
    Head h;
    if (!head(h) || h.major != 2) return false;
    if (!h.indefinite()) {
        if (h.argument > left()) return false;
        each(in_.subspan(pos_, static_cast<std::size_t>(h.argument)));
        pos_ += static_cast<std::size_t>(h.argument);
        return true;
    }
    for (;;) {
        Head c;
        if (!head(c)) return false;
        if (c.major == 7 && c.info == 31) return true;
        if (c.major != 2 || c.indefinite() || c.argument > left()) return false;
        each(in_.subspan(pos_, static_cast<std::size_t>(c.argument)));
        pos_ += static_cast<std::size_t>(c.argument);
    }
}

}  // namespace pelvor::format
