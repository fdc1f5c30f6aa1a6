/*
 * Writes answers that may carry JSON text written beforehand. Such text rides in a json binary
 * value tagged with its own subtype, and append_json writes the rest of the value as usual while
 * copying that text verbatim. One process-wide buffer lets the memory of a sent answer serve the
 * next large one. parse_request checks a request's nesting before the parser sees it.
 */
#include "util/command.hpp"

#include <cstdint>
#include <mutex>

#include "util/huge_pages.hpp"

namespace pelvor {
namespace {

// A binary value with this subtype holds JSON text rather than bytes.
constexpr std::uint8_t kRawSubtype = 0x4A;

// A binary with no subtype or another subtype is not raw and is dumped as ordinary JSON.
bool is_raw(const json& v) {
    return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == kRawSubtype;
}

// Depth-first, stopping at the first raw value found.
bool holds_raw(const json& v) {
    if (is_raw(v)) return true;
    if (v.is_object() || v.is_array())
        for (const auto& item : v)
            if (holds_raw(item)) return true;
    return false;
}

void append(const json& v, std::string& out) {
    if (is_raw(v)) {
        const auto& bytes = v.get_binary();
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : v.items()) {
            if (!first) out += ',';
            first = false;
            // Keys go through dump so they are quoted and escaped exactly as in a plain dump.
            out += json(key).dump(-1, ' ', false, json::error_handler_t::replace);
            out += ':';
            append(item, out);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ',';
            first = false;
            append(item, out);
        }
        out += ']';
    } else {
        // Scalars, and binary values that are not raw, use the library's own dump.
        out += v.dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

// Whether the brackets outside strings ever open more than `limit` deep. One pass, no recursion;
// malformed text is left for the parser to refuse.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // A backslash skips the next character, so an escaped quote (\") does not end the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// The bytes of raw text a value holds, to size its reply at once.
std::size_t raw_size(const json& v) {
    if (is_raw(v)) return v.get_binary().size();
    std::size_t n = 0;
    if (v.is_object() || v.is_array())
        for (const auto& item : v) n += raw_size(item);
    return n;
}

}  // namespace

json raw_json(std::string text) {
    return json::binary(json::binary_t::container_type(text.begin(), text.end()), kRawSubtype);
}

json raw_json(std::vector<std::uint8_t> text) { return json::binary(std::move(text), kRawSubtype); }

std::optional<std::string_view> raw_text(const json& value) {
    if (!is_raw(value)) return std::nullopt;
    const auto& bytes = value.get_binary();
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::optional<std::vector<std::uint8_t>> take_raw_text(json& value) {
    if (!is_raw(value)) return std::nullopt;
    return std::move(static_cast<std::vector<std::uint8_t>&>(value.get_binary()));
}

namespace {

std::mutex kept_mutex;
std::vector<std::uint8_t> kept_buffer;

}  // namespace

std::vector<std::uint8_t> answer_buffer(std::size_t size) {
    std::vector<std::uint8_t> out;
    {
        std::lock_guard lock(kept_mutex);
        // Taken only when it holds `size` and is at most four times larger: a kept 100 MB buffer
        // serves 30 MB (100/4 = 25 ≤ 30) but not 20 MB, which gets memory of its own.
        if (kept_buffer.capacity() >= size && kept_buffer.capacity() / 4 <= size) out.swap(kept_buffer);
    }
    out.clear();
    // The advice is given only for memory reserved here, not for a reused buffer.
    if (out.capacity() < size) {
        out.reserve(size);
        util::advise_huge_pages(out.data(), out.capacity());
    }
    return out;
}

void recycle_raw_text(json& value) {
    auto text = take_raw_text(value);
    if (!text) return;
    {
        std::lock_guard lock(kept_mutex);
        // Only a larger buffer replaces the kept one; the swap leaves the smaller of the two in
        // `text`.
        if (text->capacity() > kept_buffer.capacity()) kept_buffer.swap(*text);
    }
    // The buffer not kept is freed here, outside the lock.
}

void append_json(const json& value, std::string& out) {
    if (!holds_raw(value)) {
        out += value.dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
    // The raw bytes plus 4096 bytes of room for the JSON around them.
    util::reserve_large(out, out.size() + raw_size(value) + 4096);
    append(value, out);
}

std::string dump_json(const json& value) {
    std::string out;
    append_json(value, out);
    return out;
}

std::expected<json, std::string> parse_request(std::string_view text) {
    // With exceptions off, text that is not JSON yields a discarded value rather than a throw.
    if (nests_deeper_than(text, kMaxRequestDepth)) return std::unexpected(std::string(kRequestTooDeep));
    return json::parse(text, nullptr, false);
}

}  // namespace pelvor
