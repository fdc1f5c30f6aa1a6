// Camera RAW files: what their TIFF structure declares, and the largest JPEG picture embedded in
// them (decoded in place of the sensor data). Both work on the whole file in memory and only
// read inside it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace pelvor::photo {

struct RawMetadata {
    std::optional<std::int64_t> taken;                            // DateTimeOriginal, read as UTC
    std::optional<std::pair<std::uint32_t, std::uint32_t>> dims;  // largest declared, as stored
    std::optional<std::uint16_t> orientation;                     // the first Orientation met
    bool operator==(const RawMetadata&) const = default;
};

// Walks at most 32 IFDs (next, Exif and sub-IFD links, last found first). Never fails.
RawMetadata read_tiff_metadata(std::span<const std::uint8_t> file);

// The offset of the largest embedded JPEG (by the area its headers declare; the first of equal
// areas); the picture runs from there to the end of the file. Time linear in the file; none
// once `stop` turns true.
std::optional<std::size_t> find_embedded_preview(std::span<const std::uint8_t> file,
                                                 const std::atomic<bool>* stop = nullptr);

}  // namespace pelvor::photo
