/*
 * Compresses and inflates raw DEFLATE streams through zlib, with a hard cap on the size of the
 * output. Both directions feed input in slices no larger than kStep because zlib counts in 32
 * bits, and each wrapper ends its zlib stream only if setting it up succeeded. Compression drains
 * into a fixed 64 KiB stack buffer. Inflation writes straight into a growing vector and probes one
 * extra byte at the limit, to tell an exact fit from an overflow.
 */
#include "format/deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace pelvor::format {

namespace {

// zlib counts in 32-bit units: feed it at most this much at a time.
constexpr std::size_t kStep = 1u << 30;

struct Deflater {
    z_stream z{};
    bool ok = false;
    // Negative window bits select raw DEFLATE with a 32 KiB window and no header or checksum, at
    // memory level 8 with the default strategy.
    Deflater() { ok = deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (ok) deflateEnd(&z);
    }
};

struct Inflater {
    z_stream z{};
    bool ok = false;
    // The same -15 window bits expect a raw stream with no zlib or gzip wrapper.
    Inflater() { ok = inflateInit2(&z, -15) == Z_OK; }
    ~Inflater() {
        if (ok) inflateEnd(&z);
    }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> deflate_raw(std::span<const std::uint8_t> input,
                                                     std::uint64_t limit) {
    Deflater d;
    if (!d.ok) return std::nullopt;
    std::vector<std::uint8_t> out;
    std::size_t in_pos = 0;
    std::uint8_t chunk[65536];
    for (;;) {
        // Empty input still makes one pass with feed 0 and Z_FINISH, which produces a valid empty
        // stream.
        const std::size_t feed = std::min(kStep, input.size() - in_pos);
        d.z.next_in = const_cast<Bytef*>(input.data() + in_pos);
        d.z.avail_in = static_cast<uInt>(feed);
        const bool last = in_pos + feed == input.size();
        int rc = Z_OK;
        do {
            d.z.next_out = chunk;
            d.z.avail_out = sizeof chunk;
            rc = deflate(&d.z, last ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) return std::nullopt;
            const std::size_t produced = sizeof chunk - d.z.avail_out;
            // Checked before appending, so the output never passes limit, and an over-long result
            // gives nothing rather than a cut-off stream.
            if (out.size() + produced > limit) return std::nullopt;
            out.insert(out.end(), chunk, chunk + produced);
        } while (d.z.avail_out == 0);
        in_pos += feed - d.z.avail_in;
        // Until the last slice, the loop keeps feeding the rest of the input with Z_NO_FLUSH.
        if (last && rc == Z_STREAM_END) return out;
    }
}

std::optional<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> input,
                                                     std::uint64_t limit) {
    Inflater f;
    if (!f.ok) return std::nullopt;
    std::vector<std::uint8_t> out;
    // Example: 1000 input bytes start with 2000 bytes of room, then 4000, 8000 and so on, up to
    // limit; empty input starts with 1.
    std::uint64_t capacity = std::min<std::uint64_t>(limit, std::max<std::uint64_t>(2 * input.size(), 1));
    out.resize(static_cast<std::size_t>(capacity));
    std::size_t in_pos = 0;
    std::uint64_t produced = 0;
    for (;;) {
        if (produced == capacity) {
            if (capacity == limit) {
                // Full at the limit: the stream may still end without another byte.
                std::uint8_t probe = 0;
                f.z.next_out = &probe;
                f.z.avail_out = 1;
                const std::size_t feed = std::min(kStep, input.size() - in_pos);
                f.z.next_in = const_cast<Bytef*>(input.data() + in_pos);
                f.z.avail_in = static_cast<uInt>(feed);
                const int rc = inflate(&f.z, Z_NO_FLUSH);
                if (rc == Z_STREAM_END && f.z.avail_out == 1) break;
                // Nothing left to feed and nothing written means the input ended before the stream
                // did.
                if (rc == Z_BUF_ERROR && f.z.avail_out == 1 && feed == 0) return std::nullopt;  // truncated
                if (f.z.avail_out == 0 || rc != Z_OK) return std::nullopt;
                in_pos += feed - f.z.avail_in;
                continue;
            }
            capacity = std::min(limit, capacity * 2);
            out.resize(static_cast<std::size_t>(capacity));
        }
        const std::size_t feed = std::min(kStep, input.size() - in_pos);
        // room is held to kStep for the same 32-bit reason as feed.
        const std::uint64_t room = std::min<std::uint64_t>(capacity - produced, kStep);
        f.z.next_in = const_cast<Bytef*>(input.data() + in_pos);
        f.z.avail_in = static_cast<uInt>(feed);
        f.z.next_out = out.data() + produced;
        f.z.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&f.z, Z_NO_FLUSH);
        in_pos += feed - f.z.avail_in;
        produced += room - f.z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR) {
            // No progress possible: either the input ran out (truncated) or the output is full.
            if (f.z.avail_out != 0) return std::nullopt;
            continue;
        }
        if (rc != Z_OK) return std::nullopt;
        if (f.z.avail_in == 0 && in_pos == input.size() && f.z.avail_out != 0) {
            // All input consumed, room left, and no end of stream: truncated.
            return std::nullopt;
        }
    }
    // Trims the unused tail left by the last doubling.
    out.resize(static_cast<std::size_t>(produced));
    return out;
}

}  // namespace pelvor::format
