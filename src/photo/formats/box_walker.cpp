/*
 * Reads ISO base media boxes through a ByteSource, with every box bounded by the box that holds
 * it. read_box parses one header, and find_box walks sibling boxes with it. read_heif_primary
 * combines the two: it finds meta, takes the primary item id from pitm, lists the ipco property
 * boxes, and gathers the primary item's property indices from each ipma box. Malformed data part
 * way through a list ends that list but keeps what was read before it.
 */
#include "photo/formats/box_walker.hpp"

#include <cstring>

namespace pelvor::photo {
namespace {

// Property boxes read from one file at most; a real file has a few dozen.
constexpr std::size_t kMaxProperties = 4096;

}  // namespace

std::optional<Box> read_box(ByteSource& source, std::uint64_t at, std::uint64_t end) {
    if (end > source.size() || at > end || end - at < 8) return std::nullopt;
    const auto h = source.view(at, 8);
    if (!h) return std::nullopt;
    Box b;
    b.start = at;
    std::memcpy(b.type.data(), h->data() + 4, 4);
    std::uint64_t size = load32(h->data(), ByteOrder::Big);
    b.body = at + 8;
    // With a size of 1, the real size is a 64-bit number after the type, so the body starts 16
    // bytes in. For example, a large size of 24 gives an 8-byte body.
    if (size == 1) {
        if (end - at < 16) return std::nullopt;
        const auto large = source.view(at + 8, 8);
        if (!large) return std::nullopt;
        size = load64(large->data(), ByteOrder::Big);
        b.body = at + 16;
    } else if (size == 0) {
        size = end - at;
    }
    // The size must cover its own header and stay inside `end`. For example, a 32-bit size of 4 is
    // smaller than the 8-byte header and is rejected.
    if (size < b.body - at || size > end - at) return std::nullopt;
    b.end = at + size;
    return b;
}

std::optional<Box> find_box(ByteSource& source, std::uint64_t from, std::uint64_t end,
                            std::string_view type) {
    // A box that does not parse ends the search, since the next box's position comes from its
    // size.
    for (std::uint64_t at = from; at < end;) {
        const auto b = read_box(source, at, end);
        if (!b) return std::nullopt;
        if (b->is(type)) return b;
        at = b->end;
    }
    return std::nullopt;
}

std::optional<HeifPrimary> read_heif_primary(ByteSource& source) {
    const auto meta = find_box(source, 0, source.size(), "meta");
    if (!meta || meta->end - meta->body < 4) return std::nullopt;
    const std::uint64_t children = meta->body + 4;  // a full box: version and flags first
    HeifPrimary out;

    std::uint32_t primary = 0;
    if (const auto pitm = find_box(source, children, meta->end, "pitm")) {
        const auto version = source.view(pitm->body, 1);
        if (!version) return std::nullopt;
        // A pitm of version 0 holds a 16-bit item id and later versions a 32-bit one; both follow
        // 4 bytes of version and flags.
        const std::size_t id_size = (*version)[0] == 0 ? 2 : 4;
        if (pitm->end - pitm->body < 4 + id_size) return std::nullopt;
        const auto id = source.view(pitm->body + 4, id_size);
        if (!id) return std::nullopt;
        primary = id_size == 2 ? load16(id->data(), ByteOrder::Big) : load32(id->data(), ByteOrder::Big);
        out.has_primary = true;
    }
    const auto iprp = find_box(source, children, meta->end, "iprp");
    if (!iprp) return std::nullopt;
    const auto ipco = find_box(source, iprp->body, iprp->end, "ipco");
    if (!ipco) return std::nullopt;
    for (std::uint64_t at = ipco->body; at < ipco->end && out.properties.size() < kMaxProperties;) {
        const auto p = read_box(source, at, ipco->end);
        // A malformed property box ends the list; the boxes read before it are kept.
        if (!p) break;
        out.properties.push_back(*p);
        at = p->end;
    }
    // Without pitm there is no item to match, so the associations stay empty.
    if (!out.has_primary) return out;

    // Every ipma box: the entries of the primary item, each association's index without its
    // "essential" bit.
    for (std::uint64_t at = iprp->body; at < iprp->end;) {
        const auto ipma = read_box(source, at, iprp->end);
        if (!ipma) break;
        at = ipma->end;
        if (!ipma->is("ipma") || ipma->end - ipma->body < 8) continue;
        const auto h = source.view(ipma->body, 8);
        if (!h) break;
        // An ipma of version 1 or later uses 32-bit item ids, and bit 0 of the last flags byte
        // selects 16-bit property indices.
        const bool wide_id = (*h)[0] >= 1;
        const bool wide_index = (*h)[3] & 1;
        const std::uint32_t entries = load32(h->data() + 4, ByteOrder::Big);
        const std::size_t id_size = wide_id ? 4 : 2, assoc_size = wide_index ? 2 : 1;
        std::uint64_t e = ipma->body + 8;
        for (std::uint32_t i = 0; i < entries; ++i) {
            // An entry running past its box ends the walk of that ipma box only; later ipma boxes
            // are still read.
            if (ipma->end - e < id_size + 1) break;
            const auto head = source.view(e, id_size + 1);
            if (!head) break;
            const std::uint32_t id =
                wide_id ? load32(head->data(), ByteOrder::Big) : load16(head->data(), ByteOrder::Big);
            const unsigned count = (*head)[id_size];
            e += id_size + 1;
            if (ipma->end - e < std::uint64_t{count} * assoc_size) break;
            if (id == primary && count > 0) {
                const auto list = source.view(e, count * assoc_size);
                if (!list) break;
                for (unsigned k = 0; k < count; ++k) {
                    out.associations.push_back(wide_index
                                                   ? load16(list->data() + 2 * k, ByteOrder::Big) & 0x7FFF
                                                   : (*list)[k] & 0x7F);
                }
            }
            e += std::uint64_t{count} * assoc_size;
        }
    }
    return out;
}

}  // namespace pelvor::photo
