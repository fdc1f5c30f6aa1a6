/*
 * Reads the TIFF structures a probe walks: the 8-byte header, one directory's 12-byte entries, and
 * an entry's value, which sits in its own 4-byte field or at the offset that field holds. All
 * reads go through ByteSource views, so a range past the end gives none, and a directory cut short
 * keeps the entries that fit.
 */
#include "photo/formats/tiff_walker.hpp"

#include <algorithm>
#include <cstring>

namespace pelvor::photo {

// Only SHORT and LONG give a value, each taken from the field's first bytes in the file's byte
// order.
std::optional<std::uint32_t> IfdEntry::short_or_long() const {
    if (type == TiffShort) return field16;
    if (type == TiffLong) return field32;
    return std::nullopt;
}

std::optional<TiffHeader> read_tiff_header(ByteSource& source) {
    const auto h = source.view(0, 8);
    if (!h) return std::nullopt;
    const std::uint8_t a = (*h)[0], b = (*h)[1];
    // Both bytes must match, II for little-endian or MM for big-endian; the magic number is left
    // for the caller to check.
    if (a != b || (a != 'I' && a != 'M')) return std::nullopt;
    TiffHeader out;
    out.order = a == 'M' ? ByteOrder::Big : ByteOrder::Little;
    out.magic = load16(h->data() + 2, out.order);
    out.first_ifd = load32(h->data() + 4, out.order);
    return out;
}

std::optional<Ifd> read_ifd(ByteSource& source, ByteOrder order, std::uint64_t at) {
    const auto n = source.u16(at, order);
    if (!n) return std::nullopt;
    Ifd ifd;
    const std::uint64_t table = at + 2;
    const std::uint64_t room = source.size() > table ? source.size() - table : 0;
    // Only whole entries before the end are read: 100 declared with 50 bytes after the count gives
    // 4.
    const std::size_t whole = static_cast<std::size_t>(std::min<std::uint64_t>(*n, room / 12));
    if (whole > 0) {
        const auto bytes = source.view(table, whole * 12);
        if (!bytes) return ifd;
        ifd.entries.resize(whole);
        for (std::size_t i = 0; i < whole; ++i) {
            const std::uint8_t* e = bytes->data() + 12 * i;
            IfdEntry& out = ifd.entries[i];
            out.tag = load16(e, order);
            out.type = load16(e + 2, order);
            out.count = load32(e + 4, order);
            // The raw field is kept so that read_entry_value can copy out inline values.
            std::memcpy(out.field.data(), e + 8, 4);
            out.field32 = load32(e + 8, order);
            out.field16 = load16(e + 8, order);
        }
    }
    // The next directory's offset follows the last entry, so it is read only when no entry was cut
    // off.
    if (whole == *n) ifd.next = source.u32(table + 12 * std::uint64_t{*n}, order);
    return ifd;
}

unsigned tiff_type_size(std::uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 0;
    }
}

std::optional<std::vector<std::uint8_t>> read_entry_value(ByteSource& source, const IfdEntry& entry,
                                                          std::uint64_t limit) {
    const unsigned unit = tiff_type_size(entry.type);
    if (unit == 0) return std::nullopt;
    // A 32-bit count times a unit of at most 8 cannot overflow 64 bits.
    const std::uint64_t bytes = std::uint64_t{entry.count} * unit;
    if (bytes > limit) return std::nullopt;
    if (bytes <= 4) return std::vector<std::uint8_t>(entry.field.begin(), entry.field.begin() + bytes);
    const auto v = source.view(entry.field32, static_cast<std::size_t>(bytes));
    if (!v) return std::nullopt;
    return std::vector<std::uint8_t>(v->begin(), v->end());
}

}  // namespace pelvor::photo
