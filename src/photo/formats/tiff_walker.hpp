// The one reader of TIFF structures (IFDs): a TIFF file's own directories, the EXIF block of
// any container, and the directories of TIFF-based RAW files. It reads one IFD at a time; which
// IFDs are followed, and in what order, is each caller's rule.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "photo/formats/byte_source.hpp"

namespace pelvor::photo {

enum TiffType : std::uint16_t {
    TiffByte = 1,
    TiffAscii = 2,
    TiffShort = 3,
    TiffLong = 4,
    TiffRational = 5,
    TiffIfd = 13,
};

// The byte order from "II" or "MM"; the magic number after it is the caller's to check.
struct TiffHeader {
    ByteOrder order = ByteOrder::Little;
    std::uint16_t magic = 0;
    std::uint32_t first_ifd = 0;
};
std::optional<TiffHeader> read_tiff_header(ByteSource& source);

struct IfdEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::array<std::uint8_t, 4> field{};  // the value, or the offset of a value longer than 4 bytes
    std::uint32_t field32 = 0;            // the field as one 32-bit number
    std::uint16_t field16 = 0;            // its first two bytes as a 16-bit number

    // The number of a SHORT (first two bytes) or LONG (whole field) entry.
    std::optional<std::uint32_t> short_or_long() const;
};

struct Ifd {
    std::vector<IfdEntry> entries;      // the whole entries inside the source, in their order
    std::optional<std::uint32_t> next;  // the next-IFD offset, when the whole table is inside
};

// The IFD at `at`: none when its entry count is not inside the source. A table cut short by the
// end of the source keeps the entries that are whole.
std::optional<Ifd> read_ifd(ByteSource& source, ByteOrder order, std::uint64_t at);

// Bytes of one unit of a TIFF type (0 for an unknown type).
unsigned tiff_type_size(std::uint16_t type);

// The value bytes of an entry: in its field when they fit in 4 bytes, otherwise at the offset the
// field holds. None for an unknown type, a value above `limit` bytes or one outside the source.
std::optional<std::vector<std::uint8_t>> read_entry_value(ByteSource& source, const IfdEntry& entry,
                                                          std::uint64_t limit);

}  // namespace pelvor::photo
