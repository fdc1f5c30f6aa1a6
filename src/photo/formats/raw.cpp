#include "photo/formats/raw.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "photo/formats/date_text.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/formats/jpeg_header_scan.hpp"
#include "photo/formats/tiff_walker.hpp"

namespace pelvor::photo {
namespace {

constexpr std::size_t kMaxIfds = 32;
constexpr std::uint64_t kMaxSubIfds = 16;
// Offsets waiting on the stack; a hostile file could otherwise push millions from 32 IFDs.
constexpr std::size_t kMaxPending = 65536;
constexpr std::size_t kMinJpeg = 1024;
// Candidates the decoder is asked to confirm, largest first: each costs a pass over its headers.
constexpr std::size_t kMaxConfirmations = 8;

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
    MemorySource source(b);
    // The byte order alone marks the structure: RAW formats put their own numbers where TIFF has 42.
    const auto header = read_tiff_header(source);
    if (!header) return meta;
    const ByteOrder order = header->order;

    std::vector<std::uint32_t> stack{header->first_ifd};
    std::vector<std::uint32_t> visited;
    std::uint64_t best = 0;
    const auto push = [&](std::uint32_t offset) {
        if (stack.size() < kMaxPending) stack.push_back(offset);
    };
    while (!stack.empty()) {
        const std::uint32_t o = stack.back();
        stack.pop_back();
        if (o == 0 || !source.has(o, 2)) continue;
        if (std::find(visited.begin(), visited.end(), o) != visited.end()) continue;
        // The 33rd distinct offset and every later one would be dropped: nothing more can change.
        if (visited.size() == kMaxIfds) break;
        visited.push_back(o);

        const auto ifd = read_ifd(source, order, o);
        if (!ifd) continue;
        std::uint32_t width = 0, height = 0;
        for (const IfdEntry& e : ifd->entries) {
            switch (e.tag) {
                case 256:
                case 40962:
                    if (const auto v = e.short_or_long()) width = *v;
                    break;
                case 257:
                case 40963:
                    if (const auto v = e.short_or_long()) height = *v;
                    break;
                case 274:
                    if (e.type == TiffShort && !meta.orientation) meta.orientation = e.field16;
                    break;
                case 330:
                    if (e.type != TiffLong) break;
                    if (e.count == 1) {
                        push(e.field32);
                    } else {
                        for (std::uint64_t k = 0; k < std::min<std::uint64_t>(e.count, kMaxSubIfds); ++k) {
                            if (const auto at = source.u32(std::uint64_t{e.field32} + 4 * k, order))
                                push(*at);
                        }
                    }
                    break;
                case 34665:
                    push(e.field32);
                    break;
                case 36867:
                    if (e.type == TiffAscii && e.count >= 19) {
                        if (const auto bytes = source.view(e.field32, 19)) {
                            const std::string_view text(reinterpret_cast<const char*>(bytes->data()), 19);
                            auto t = parse_date_time(text, ':');
                            if (!t) t = parse_date_time(text, '-');
                            if (t) meta.taken = t;
                        }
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
        if (ifd->next) push(*ifd->next);
    }
    return meta;
}

std::optional<std::size_t> find_embedded_preview(std::span<const std::uint8_t> b,
                                                 const std::atomic<bool>* stop) {
    // Every start is judged by a scanner that shares the walks of nested and overlapping
    // starts, so the search costs time linear in the file whatever it holds.
    JpegHeaderScanner scanner(b);
    struct Found {
        std::uint64_t area;
        std::size_t at;
    };
    std::vector<Found> found;
    std::size_t c = 0, probed = 0;
    while (b.size() - c >= 3) {
        const auto s = find_soi(b, c);
        // A candidate needs 1024 bytes to the end; later ones have fewer still.
        if (!s || b.size() - *s < kMinJpeg) break;
        c = *s + 3;  // candidates nested inside this one are probed too
        if (stop && ++probed % 4096 == 0 && stop->load(std::memory_order_relaxed)) return std::nullopt;
        const auto outcome = scanner.probe(*s);
        if (outcome.verdict != JpegHeaderScanner::Verdict::Accepted) continue;
        found.push_back({std::uint64_t{outcome.size.first} * outcome.size.second, *s});
    }
    // The largest first, the first found of equal areas; the decoder itself has the last word on
    // its headers (it also checks the tables the scanner leaves alone).
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& x, const Found& y) { return x.area > y.area; });
    for (std::size_t i = 0; i < found.size() && i < kMaxConfirmations; ++i) {
        if (stop && stop->load(std::memory_order_relaxed)) return std::nullopt;
        if (jpeg_dimensions(b.subspan(found[i].at))) return found[i].at;
    }
    return std::nullopt;
}

}  // namespace pelvor::photo
