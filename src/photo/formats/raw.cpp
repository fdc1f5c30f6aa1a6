#include "photo/formats/raw.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "photo/formats/date_text.hpp"
#include "photo/formats/decoders.hpp"

namespace pelvor::photo {
namespace {

constexpr std::size_t kMaxIfds = 32;
constexpr std::uint64_t kMaxSubIfds = 16;
// Offsets waiting on the stack; a hostile file could otherwise push millions from 32 IFDs.
constexpr std::size_t kMaxPending = 65536;
constexpr std::size_t kMinJpeg = 1024;

struct Reader {
    std::span<const std::uint8_t> b;
    bool be;
    std::uint32_t u16(std::uint64_t at) const {
        return be ? (b[at] << 8) | b[at + 1] : b[at] | (b[at + 1] << 8);
    }
    std::uint32_t u32(std::uint64_t at) const {
        return be ? (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]
                  : b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
    }
};

// The first 0xFF 0xD8 0xFF at or after `from`.
std::optional<std::size_t> find_soi(std::span<const std::uint8_t> b, std::size_t from) {
    while (b.size() - from >= 3) {
        const void* hit = std::memchr(b.data() + from, 0xFF, b.size() - from - 2);
        if (!hit) return std::nullopt;
        const auto s = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - b.data());
        if (b[s + 1] == 0xD8 && b[s + 2] == 0xFF) return s;
        from = s + 1;
    }
    return std::nullopt;
}

}  // namespace

RawMetadata read_tiff_metadata(std::span<const std::uint8_t> b) {
    RawMetadata meta;
    const std::uint64_t len = b.size();
    if (len < 8 || b[0] != b[1] || (b[0] != 'I' && b[0] != 'M')) return meta;
    const Reader r{b, b[0] == 'M'};

    std::vector<std::uint32_t> stack{r.u32(4)};
    std::vector<std::uint32_t> visited;
    std::uint64_t best = 0;
    const auto push = [&](std::uint32_t offset) {
        if (stack.size() < kMaxPending) stack.push_back(offset);
    };
    while (!stack.empty()) {
        const std::uint64_t o = stack.back();
        stack.pop_back();
        if (o == 0 || o + 2 > len) continue;
        if (std::find(visited.begin(), visited.end(), o) != visited.end()) continue;
        // The 33rd distinct offset and every later one would be dropped: nothing more can change.
        if (visited.size() == kMaxIfds) break;
        visited.push_back(static_cast<std::uint32_t>(o));

        const std::uint64_t n = r.u16(o);
        std::uint32_t width = 0, height = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t e = o + 2 + 12 * i;
            if (e + 12 > len) break;
            const std::uint32_t tag = r.u16(e), type = r.u16(e + 2), count = r.u32(e + 4);
            const std::uint32_t value = r.u32(e + 8);
            const bool is_short = type == 3, is_long = type == 4;
            const std::uint32_t number = is_short ? r.u16(e + 8) : value;
            switch (tag) {
                case 256:
                case 40962:
                    if (is_short || is_long) width = number;
                    break;
                case 257:
                case 40963:
                    if (is_short || is_long) height = number;
                    break;
                case 274:
                    if (is_short && !meta.orientation) meta.orientation = static_cast<std::uint16_t>(number);
                    break;
                case 330:
                    if (!is_long) break;
                    if (count == 1) {
                        push(value);
                    } else {
                        for (std::uint64_t k = 0; k < std::min<std::uint64_t>(count, kMaxSubIfds); ++k) {
                            const std::uint64_t at = std::uint64_t{value} + 4 * k;
                            if (at + 4 <= len) push(r.u32(at));
                        }
                    }
                    break;
                case 34665:
                    push(value);
                    break;
                case 36867:
                    if (type == 2 && count >= 19 && std::uint64_t{value} + 19 <= len) {
                        const std::string_view text(reinterpret_cast<const char*>(b.data() + value), 19);
                        auto t = parse_date_time(text, ':');
                        if (!t) t = parse_date_time(text, '-');
                        if (t) meta.taken = t;
                    }
                    break;
                default:
                    break;
            }
        }
        const std::uint64_t area = std::uint64_t{width} * height;
        if (area > best) {
            best = area;
            meta.dims = std::pair{width, height};
        }
        if (o + 2 + 12 * n + 4 <= len) push(r.u32(o + 2 + 12 * n));
    }
    return meta;
}

std::optional<std::size_t> find_embedded_preview(std::span<const std::uint8_t> b) {
    const std::size_t len = b.size();
    std::optional<std::size_t> best;
    std::uint64_t best_area = 0;
    std::size_t c = 0;
    while (len - c >= 3) {
        const auto s = find_soi(b, c);
        if (!s) break;
        c = *s + 3;  // candidates nested inside this one are probed too
        if (len - *s < kMinJpeg) continue;
        const auto dims = jpeg_dimensions(b.subspan(*s));
        if (!dims) continue;
        const std::uint64_t area = std::uint64_t{dims->first} * dims->second;
        if (!best || area > best_area) {
            best = *s;
            best_area = area;
        }
    }
    return best;
}

}  // namespace pelvor::photo
