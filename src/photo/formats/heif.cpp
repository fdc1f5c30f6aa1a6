#include "photo/formats/heif.hpp"

#include <libheif/heif.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "photo/formats/box_walker.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/formats/format_table.hpp"
#include "photo/formats/probes.hpp"

namespace pelvor::photo {
namespace {

// Items and properties read from one file at most; a real file has a few hundred.
constexpr std::size_t kMaxItems = 65536;

void init_once() {
    static const bool ready = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)ready;
}

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

struct Primary {
    std::unique_ptr<heif_context, ContextFree> ctx;
    std::unique_ptr<heif_image_handle, HandleFree> handle;
};

std::optional<Primary> open_primary(std::span<const std::uint8_t> file) {
    init_once();
    Primary p;
    p.ctx.reset(heif_context_alloc());
    if (!p.ctx) return std::nullopt;
    if (heif_context_read_from_memory_without_copy(p.ctx.get(), file.data(), file.size(), nullptr).code !=
        heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_handle* h = nullptr;
    if (heif_context_get_primary_image_handle(p.ctx.get(), &h).code != heif_error_Ok || !h)
        return std::nullopt;
    p.handle.reset(h);
    return p;
}

// Every box of `type` among the boxes in [from, end).
std::vector<Box> boxes_of(MemorySource& source, std::uint64_t from, std::uint64_t end,
                          std::string_view type) {
    std::vector<Box> out;
    for (std::uint64_t at = from; at < end;) {
        const auto b = read_box(source, at, end);
        if (!b) break;
        if (b->is(type)) out.push_back(*b);
        at = b->end;
    }
    return out;
}

// A big-endian number of 2 or 4 bytes at `at`, none when it does not lie before `end`.
std::optional<std::uint32_t> number(MemorySource& source, std::uint64_t at, std::uint64_t end,
                                    std::size_t n) {
    if (at > end || end - at < n) return std::nullopt;
    const auto v = source.view(at, n);
    if (!v) return std::nullopt;
    return n == 2 ? load16(v->data(), ByteOrder::Big) : load32(v->data(), ByteOrder::Big);
}

// What the meta box says of the items a picture is coded in: each item's type, the items a
// derived item (a grid) is made of, and the properties of each item.
struct ItemMap {
    std::uint32_t primary = 0;
    std::map<std::uint32_t, std::string> types;
    std::map<std::uint32_t, std::vector<std::uint32_t>> parts;  // dimg references
    std::vector<Box> properties;                                // ipco, numbered from 1
    std::map<std::uint32_t, std::vector<std::uint32_t>> associations;
};

std::optional<ItemMap> read_item_map(MemorySource& source) {
    const auto meta = find_box(source, 0, source.size(), "meta");
    if (!meta || meta->end - meta->body < 4) return std::nullopt;
    const std::uint64_t children = meta->body + 4;
    ItemMap map;
    const auto full = [&](const Box& b) { return number(source, b.body, b.end, 4); };  // version, flags

    const auto pitm = find_box(source, children, meta->end, "pitm");
    if (!pitm) return std::nullopt;
    const auto pitm_head = full(*pitm);
    if (!pitm_head) return std::nullopt;
    const auto primary = number(source, pitm->body + 4, pitm->end, (*pitm_head >> 24) == 0 ? 2 : 4);
    if (!primary) return std::nullopt;
    map.primary = *primary;

    if (const auto iinf = find_box(source, children, meta->end, "iinf")) {
        const auto head = full(*iinf);
        if (!head) return std::nullopt;
        for (const Box& infe :
             boxes_of(source, iinf->body + 4 + ((*head >> 24) == 0 ? 2 : 4), iinf->end, "infe")) {
            const auto infe_head = full(infe);
            const unsigned version = infe_head ? *infe_head >> 24 : 0;
            if (version < 2) continue;
            const std::size_t id_size = version == 2 ? 2 : 4;
            const auto id = number(source, infe.body + 4, infe.end, id_size);
            const auto type = number(source, infe.body + 4 + id_size + 2, infe.end, 4);
            if (!id || !type) continue;
            const char text[4] = {static_cast<char>(*type >> 24), static_cast<char>(*type >> 16),
                                  static_cast<char>(*type >> 8), static_cast<char>(*type)};
            map.types[*id] = std::string(text, 4);
        }
    }
    if (const auto iref = find_box(source, children, meta->end, "iref")) {
        const auto head = full(*iref);
        if (!head) return std::nullopt;
        const std::size_t id_size = (*head >> 24) == 0 ? 2 : 4;
        for (const Box& dimg : boxes_of(source, iref->body + 4, iref->end, "dimg")) {
            const auto from = number(source, dimg.body, dimg.end, id_size);
            const auto count = number(source, dimg.body + id_size, dimg.end, 2);
            if (!from || !count) continue;
            auto& parts = map.parts[*from];
            for (std::uint32_t i = 0; i < *count; ++i) {
                const auto to =
                    number(source, dimg.body + id_size + 2 + std::uint64_t{i} * id_size, dimg.end, id_size);
                if (!to) break;
                parts.push_back(*to);
            }
        }
    }
    const auto iprp = find_box(source, children, meta->end, "iprp");
    if (!iprp) return std::nullopt;
    const auto ipco = find_box(source, iprp->body, iprp->end, "ipco");
    if (!ipco) return std::nullopt;
    for (std::uint64_t at = ipco->body; at < ipco->end && map.properties.size() < kMaxItems;) {
        const auto p = read_box(source, at, ipco->end);
        if (!p) break;
        map.properties.push_back(*p);
        at = p->end;
    }
    for (const Box& ipma : boxes_of(source, iprp->body, iprp->end, "ipma")) {
        const auto head = full(ipma);
        const auto entries = number(source, ipma.body + 4, ipma.end, 4);
        if (!head || !entries) continue;
        const std::size_t id_size = (*head >> 24) >= 1 ? 4 : 2, index_size = (*head & 1) ? 2 : 1;
        std::uint64_t e = ipma.body + 8;
        for (std::uint32_t i = 0; i < *entries && map.associations.size() < kMaxItems; ++i) {
            const auto id = number(source, e, ipma.end, id_size);
            const auto count = id ? source.view(e + id_size, 1) : std::nullopt;
            if (!count || e + id_size + 1 > ipma.end) break;
            e += id_size + 1;
            auto& list = map.associations[*id];
            for (unsigned k = 0; k < (*count)[0]; ++k, e += index_size) {
                const auto index = index_size == 2 ? number(source, e, ipma.end, 2)
                                   : e < ipma.end  ? std::optional<std::uint32_t>((*source.view(e, 1))[0])
                                                   : std::nullopt;
                if (!index) return map;
                list.push_back(*index & (index_size == 2 ? 0x7FFFu : 0x7Fu));
            }
        }
    }
    return map;
}

// Whether an HEVC decoder setup (hvcC) carries the parameter sets every HEVC picture needs: a
// sequence (33) and a picture (34) parameter set.
bool has_parameter_sets(MemorySource& source, const Box& hvcc) {
    const auto arrays = source.view(hvcc.body + 22, 1);
    if (!arrays || hvcc.end - hvcc.body < 23) return false;
    bool sps = false, pps = false;
    std::uint64_t at = hvcc.body + 23;
    for (unsigned a = 0; a < (*arrays)[0]; ++a) {
        const auto type = source.view(at, 1);
        const auto count = number(source, at + 1, hvcc.end, 2);
        if (!type || !count || at >= hvcc.end) return false;
        at += 3;
        for (std::uint32_t n = 0; n < *count; ++n) {
            const auto length = number(source, at, hvcc.end, 2);
            if (!length || *length > hvcc.end - at - 2) return false;
            at += 2 + *length;
            if (*length == 0) continue;
            sps = sps || ((*type)[0] & 0x3F) == 33;
            pps = pps || ((*type)[0] & 0x3F) == 34;
        }
    }
    return sps && pps;
}

// Whether every HEVC item the primary picture is coded in (itself, or the tiles of its grid)
// comes with its parameter sets. Without them no tile can be decoded, but libheif learns that
// only after laying out the whole grid: a file of a few hundred bytes would claim and fill
// the memory of a huge picture first. Items of other codings are not judged.
bool coded_items_ready(std::span<const std::uint8_t> file) {
    MemorySource source(file);
    const auto map = read_item_map(source);
    if (!map) return true;  // libheif answers for a file it cannot read
    const auto type_of = [&](std::uint32_t id) {
        const auto it = map->types.find(id);
        return it == map->types.end() ? std::string() : it->second;
    };
    std::vector<std::uint32_t> items{map->primary};
    if (type_of(map->primary) == "grid") {
        const auto it = map->parts.find(map->primary);
        if (it != map->parts.end()) items = it->second;
    }
    for (const std::uint32_t id : items) {
        if (type_of(id) != "hvc1") continue;
        const auto assoc = map->associations.find(id);
        bool ready = false;
        if (assoc != map->associations.end()) {
            for (const std::uint32_t index : assoc->second) {
                if (index == 0 || index > map->properties.size()) continue;
                const Box& p = map->properties[index - 1];
                if (p.is("hvcC")) ready = has_parameter_sets(source, p);
            }
        }
        if (!ready) return false;
    }
    return true;
}

}  // namespace

std::optional<Picture> decode_heif(std::span<const std::uint8_t> file) {
    if (!coded_items_ready(file)) return std::nullopt;
    auto primary = open_primary(file);
    if (!primary) return std::nullopt;
    const int w = heif_image_handle_get_width(primary->handle.get());
    const int h = heif_image_handle_get_height(primary->handle.get());
    if (w <= 0 || h <= 0) return std::nullopt;
    // libheif's own planes while it decodes (the HEVC decoder's picture, its copy and the RGB
    // conversion; deeper samples take two bytes each): at their most about 7 bytes a pixel for
    // 8 bits, 13 for 10, less the 3 of ours made after them.
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(primary->handle.get()) > 8;
    auto claim = claim_picture({.width = std::uint64_t(w),
                                .height = std::uint64_t(h),
                                .bytes_per_pixel = 3,
                                .decoding_bytes = std::uint64_t(w) * std::uint64_t(h) * (deep ? 10 : 4)});
    if (!claim) return std::nullopt;
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) return std::nullopt;
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    heif_image* raw = nullptr;
    if (heif_decode_image(primary->handle.get(), &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          options.get())
                .code != heif_error_Ok ||
        !raw) {
        return std::nullopt;
    }
    std::unique_ptr<heif_image, ImageFree> img(raw);
    const int iw = heif_image_get_width(img.get(), heif_channel_interleaved);
    const int ih = heif_image_get_height(img.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
    // The coded picture may be of another size than the one the file gives it, and claimed for:
    // taken only when it is that size.
    if (!plane || iw != w || ih != h || stride < iw * 3) return std::nullopt;
    Picture p;
    p.width = static_cast<std::uint32_t>(iw);
    p.height = static_cast<std::uint32_t>(ih);
    p.layout = PixelLayout::RGB;
    p.claim = std::move(*claim);
    const std::size_t row = std::size_t{p.width} * 3;
    p.px8.resize(row * p.height);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        std::memcpy(p.px8.data() + y * row, plane + static_cast<std::size_t>(stride) * y, row);
    }
    return p;
}

bool heif_container_turns(std::span<const std::uint8_t> b) {
    MemorySource source(b);
    const auto primary = read_heif_primary(source);
    if (!primary || !primary->has_primary) return false;
    for (const std::uint32_t index : primary->associations) {
        if (index == 0 || index > primary->properties.size()) continue;
        const Box& p = primary->properties[index - 1];
        if (p.is("imir")) return true;
        if (p.is("irot") && p.end > p.body && (b[p.body] & 3) != 0) return true;
    }
    return false;
}

std::optional<PixelSize> heif_header_size(ByteSource& source) {
    // The size (ispe) of the primary item, or of the first picture when the file names no
    // primary item or gives it none.
    const auto primary = read_heif_primary(source);
    if (!primary) return std::nullopt;
    const auto ispe = [&](const Box& p) -> std::optional<PixelSize> {
        if (!p.is("ispe") || p.end - p.body < 12) return std::nullopt;
        const auto v = source.view(p.body + 4, 8);  // after version and flags
        if (!v) return std::nullopt;
        return PixelSize{load32(v->data(), ByteOrder::Big), load32(v->data() + 4, ByteOrder::Big)};
    };
    for (const std::uint32_t index : primary->associations) {
        if (index == 0 || index > primary->properties.size()) continue;
        if (const auto size = ispe(primary->properties[index - 1])) return size;
    }
    for (const Box& p : primary->properties) {
        if (const auto size = ispe(p)) return size;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> heif_exif_block(std::span<const std::uint8_t> file) {
    auto primary = open_primary(file);
    if (!primary) return std::nullopt;
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(primary->handle.get(), "Exif", &id, 1) < 1) {
        return std::nullopt;
    }
    const std::size_t size = heif_image_handle_get_metadata_size(primary->handle.get(), id);
    if (size < 4 || size > 64u * 1024 * 1024) return std::nullopt;
    std::vector<std::uint8_t> block(size);
    if (heif_image_handle_get_metadata(primary->handle.get(), id, block.data()).code != heif_error_Ok) {
        return std::nullopt;
    }
    // The block starts with the offset of the TIFF header within what follows.
    const std::uint64_t offset = load32(block.data(), ByteOrder::Big);
    if (offset > size - 4) return std::nullopt;
    block.erase(block.begin(), block.begin() + 4 + static_cast<std::ptrdiff_t>(offset));
    return block;
}

extern const FormatCodec heif_codec{
    .sniff = [](std::span<const std::uint8_t> head) { return has_signature(head, 4, "ftyp"); },
    .header_size = heif_header_size,
    .exif_block = heif_exif_block,
    .decode = [](Bytes file) -> Decoded {
        auto picture = decode_heif(file);
        if (!picture) return std::unexpected(std::string("HEIF: the picture cannot be decoded"));
        return std::move(*picture);
    },
};

}  // namespace pelvor::photo
