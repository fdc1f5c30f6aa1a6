// Which of many JPEG starts inside one buffer have headers the decoder accepts, and the size they
// declare, in time linear in the buffer however the starts nest or overlap. The marker grammar is
// libjpeg's (stray bytes before a marker are skipped, lengths are trusted, a frame header and
// then a scan header must follow); the contents of tables are left to the decoder itself.
//
// The walk from one marker to the next depends only on where it stands, so walks that meet go on
// alike: each remembers, every few markers, where it ended, and a later walk that reaches such a
// place takes the ending from there.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "photo/formats/probes.hpp"

namespace pelvor::photo {

class JpegHeaderScanner {
public:
    explicit JpegHeaderScanner(std::span<const std::uint8_t> bytes) : b_(bytes) {}

    enum class Verdict : std::uint8_t {
        Refused,   // the decoder would refuse these headers
        Accepted,  // they declare `size`
        Repeat,    // they lead to the frame header of an earlier start: the same verdict as it
    };
    struct Outcome {
        Verdict verdict = Verdict::Refused;
        PixelSize size{};
    };

    // The headers of the JPEG whose start of picture (FF D8) stands at `soi`.
    Outcome probe(std::size_t soi);

    // Markers read and bytes searched so far: what the probes cost, for checking that it grows
    // with the buffer and not faster.
    std::uint64_t work() const { return work_; }

private:
    // Where a walk of markers ends: at a frame header, at a scan header, or refused.
    struct Stop {
        enum Kind : std::uint8_t { Refused, Frame, Scan } kind = Refused;
        std::uint64_t at = 0;  // the marker code's position
    };

    Stop walk(std::uint64_t from);
    std::optional<std::uint64_t> next_marker(std::uint64_t from);
    // The position after the segment of the marker whose code is at m, or a stop.
    std::optional<std::uint64_t> segment_end(std::uint64_t m, Stop& stop) const;

    std::span<const std::uint8_t> b_;
    // Every few markers of a walk, where that walk ended.
    std::unordered_map<std::uint64_t, Stop> endings_;
    // Stretches of stray bytes already searched: [start, marker code) by start.
    std::map<std::uint64_t, std::uint64_t> searched_;
    // Frame headers already judged, one bit per position.
    std::vector<bool> frames_seen_;
    std::uint64_t work_ = 0;
};

}  // namespace pelvor::photo
