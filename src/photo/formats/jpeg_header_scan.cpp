#include "photo/formats/jpeg_header_scan.hpp"

#include <array>
#include <cstring>
#include <iterator>

namespace pelvor::photo {
namespace {

// A walk remembers its ending at every this many markers, so a later walk that joins it goes on
// for at most about twice as many before it finds one.
constexpr std::uint64_t kEndingEvery = 16;
// Searches for the next marker shorter than this are not remembered: they cost little.
constexpr std::uint64_t kLongSearch = 16;
// The decoder's limits on a frame (libjpeg: JPEG_MAX_DIMENSION, MAX_COMPONENTS).
constexpr std::uint32_t kMaxSide = 65500;
constexpr unsigned kMaxComponents = 10;
constexpr unsigned kMaxScanComponents = 4;

}  // namespace

std::optional<std::uint64_t> JpegHeaderScanner::next_marker(std::uint64_t from) {
    // As libjpeg looks for a marker: skip bytes up to an 0xFF, then 0xFF fill bytes; a code of 0
    // is stuffed data and the search goes on after it. Any start inside [from, code) finds the
    // same code, which is what a remembered stretch holds.
    const std::uint64_t len = b_.size();
    auto after = searched_.upper_bound(from);
    if (after != searched_.begin()) {
        const auto before = std::prev(after);
        if (from < before->second) return before->second < len ? std::optional(before->second) : std::nullopt;
    }
    const std::uint64_t limit = after == searched_.end() ? len : after->first;
    std::uint64_t found = len;  // len: the data ends first
    bool joined = false;
    for (std::uint64_t x = from;;) {
        if (x >= limit) {
            if (limit < len) joined = true, found = after->second;
            break;
        }
        const void* hit = std::memchr(b_.data() + x, 0xFF, static_cast<std::size_t>(limit - x));
        if (!hit) {
            work_ += limit - x;
            x = limit;
            continue;
        }
        std::uint64_t y = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - b_.data()) + 1;
        while (y < len && b_[y] == 0xFF && y != limit) ++y;
        work_ += y - x;
        if (y == limit && limit < len && b_[y] == 0xFF) {
            // The fill run goes on into a stretch searched before, which ends where this run does.
            joined = true, found = after->second;
            break;
        }
        if (y >= len) break;
        if (b_[y] != 0) {
            found = y;
            break;
        }
        x = y + 1;
    }
    if (joined) {
        searched_.erase(after);
        searched_.emplace(from, found);
    } else if (found - from >= kLongSearch) {
        searched_.emplace(from, found);
    }
    return found < len ? std::optional(found) : std::nullopt;
}

std::optional<std::uint64_t> JpegHeaderScanner::segment_end(std::uint64_t m, Stop& stop) const {
    const std::uint64_t len = b_.size();
    const std::uint8_t code = b_[m];
    const auto length = [&]() -> std::optional<std::uint32_t> {
        if (m + 3 > len) return std::nullopt;
        return load16(b_.data() + m + 1, ByteOrder::Big);
    };
    stop = {Stop::Refused, m};
    switch (code) {
        case 0xC0:
        case 0xC1:
        case 0xC2:
        case 0xC9:
        case 0xCA:
            stop.kind = Stop::Frame;
            return std::nullopt;
        case 0xDA:
            stop.kind = Stop::Scan;
            return std::nullopt;
        case 0x01:
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3:
        case 0xD4:
        case 0xD5:
        case 0xD6:
        case 0xD7:
            return m + 1;  // no parameters
        case 0xDD: {       // restart interval: exactly two bytes
            const auto n = length();
            if (!n || *n != 4 || m + 5 > len) return std::nullopt;
            return m + 5;
        }
        case 0xC4:
        case 0xCC:
        case 0xDB: {  // tables: they must fill their length exactly
            const auto n = length();
            if (!n || *n < 2 || m + 1 + *n > len) return std::nullopt;
            return m + 1 + *n;
        }
        case 0xDC:
        case 0xFE:
        case 0xE0:
        case 0xE1:
        case 0xE2:
        case 0xE3:
        case 0xE4:
        case 0xE5:
        case 0xE6:
        case 0xE7:
        case 0xE8:
        case 0xE9:
        case 0xEA:
        case 0xEB:
        case 0xEC:
        case 0xED:
        case 0xEE:
        case 0xEF: {
            // Skipped by their length; a length below 2 skips nothing.
            const auto n = length();
            if (!n) return std::nullopt;
            const std::uint64_t end = m + 3 + (*n > 2 ? *n - 2 : 0);
            if (end > len) return std::nullopt;
            return end;
        }
        default:  // a second start of picture, the end of picture, frames the decoder lacks, reserved codes
            return std::nullopt;
    }
}

JpegHeaderScanner::Stop JpegHeaderScanner::walk(std::uint64_t from) {
    std::vector<std::uint64_t> marks;
    Stop stop;
    std::uint64_t steps = 0;
    for (std::uint64_t x = from;;) {
        const auto m = next_marker(x);
        if (!m) break;
        if (const auto known = endings_.find(*m); known != endings_.end()) {
            stop = known->second;
            break;
        }
        ++work_;
        if (++steps % kEndingEvery == 0) marks.push_back(*m);
        const auto end = segment_end(*m, stop);
        if (!end) break;
        x = *end;
    }
    for (const std::uint64_t at : marks) endings_.emplace(at, stop);
    return stop;
}

JpegHeaderScanner::Outcome JpegHeaderScanner::probe(std::size_t soi) {
    const std::uint64_t len = b_.size();
    Outcome refused;
    if (soi + 2 > len || b_[soi] != 0xFF || b_[soi + 1] != 0xD8) return refused;
    const Stop frame = walk(soi + 2);
    if (frame.kind != Stop::Frame) return refused;  // a scan needs a frame before it

    const std::uint64_t f = frame.at;
    if (frames_seen_.empty()) frames_seen_.assign(len, false);
    if (frames_seen_[f]) return {Verdict::Repeat, {}};
    frames_seen_[f] = true;

    // Frame header: length, precision, height, width, components, then 3 bytes per component.
    if (f + 9 > len) return refused;
    const std::uint8_t* h = b_.data() + f + 1;
    const std::uint32_t length = load16(h, ByteOrder::Big);
    const unsigned precision = h[2];
    const std::uint32_t height = load16(h + 3, ByteOrder::Big), width = load16(h + 5, ByteOrder::Big);
    const unsigned n = h[7];
    if (height == 0 || width == 0 || n == 0 || length != 8 + 3 * n || f + 1 + length > len) return refused;
    if (precision != 8 || height > kMaxSide || width > kMaxSide || n > kMaxComponents) return refused;
    if (n != 1 && n != 3 && n != 4)
        return refused;  // grey, colour and CMYK are what the decoder turns into pictures
    std::array<std::uint8_t, kMaxComponents> ids{};
    for (unsigned i = 0; i < n; ++i) {
        const std::uint8_t* c = h + 8 + 3 * i;
        const unsigned hs = c[1] >> 4, vs = c[1] & 15;
        if (hs < 1 || hs > 4 || vs < 1 || vs > 4) return refused;
        ids[i] = c[0];
    }

    const Stop scan = walk(f + 1 + length);
    if (scan.kind != Stop::Scan) return refused;  // a second frame header, or none at all
    // Scan header: length, components, 2 bytes per component, then three bytes of parameters.
    const std::uint64_t q = scan.at;
    if (q + 4 > len) return refused;
    const std::uint32_t scan_length = load16(b_.data() + q + 1, ByteOrder::Big);
    const unsigned ns = b_[q + 3];
    if (ns < 1 || ns > kMaxScanComponents || scan_length != 6 + 2 * ns || q + 1 + scan_length > len)
        return refused;
    std::array<bool, kMaxComponents> used{};
    for (unsigned i = 0; i < ns; ++i) {
        const std::uint8_t cc = b_[q + 4 + 2 * i];
        unsigned k = 0;
        while (k < n && ids[k] != cc) ++k;
        if (k == n || used[k]) return refused;
        used[k] = true;
    }
    return {Verdict::Accepted, PixelSize{width, height}};
}

}  // namespace pelvor::photo
