#include "photo/formats/heif.hpp"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "photo/formats/decoders.hpp"

namespace pelvor::photo {
namespace {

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
    if (heif_context_get_primary_image_handle(p.ctx.get(), &h).code != heif_error_Ok || !h) return std::nullopt;
    p.handle.reset(h);
    return p;
}

// ISO base media file boxes, read with every size checked against the enclosing box.
struct Box {
    std::string_view type;
    std::size_t body = 0, end = 0;
};

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }

bool next_box(std::span<const std::uint8_t> b, std::size_t& pos, std::size_t end, Box& box) {
    if (end - pos < 8) return false;
    std::uint64_t size = be32(b, pos);
    std::size_t header = 8;
    if (size == 1) {
        if (end - pos < 16) return false;
        size = (std::uint64_t{be32(b, pos + 8)} << 32) | be32(b, pos + 12);
        header = 16;
    } else if (size == 0) {
        size = end - pos;
    }
    if (size < header || size > end - pos) return false;
    box.type = std::string_view(reinterpret_cast<const char*>(b.data() + pos + 4), 4);
    box.body = pos + header;
    box.end = pos + static_cast<std::size_t>(size);
    pos = box.end;
    return true;
}

std::optional<Box> find_child(std::span<const std::uint8_t> b, std::size_t from, std::size_t end,
                              std::string_view type) {
    Box box;
    while (next_box(b, from, end, box)) {
        if (box.type == type) return box;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Picture> decode_heif(std::span<const std::uint8_t> file) {
    auto primary = open_primary(file);
    if (!primary) return std::nullopt;
    const int w = heif_image_handle_get_width(primary->handle.get());
    const int h = heif_image_handle_get_height(primary->handle.get());
    if (w <= 0 || h <= 0 || exceeds_picture_limit(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 3)) {
        return std::nullopt;
    }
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
    if (!plane || iw <= 0 || ih <= 0 || stride < iw * 3) return std::nullopt;
    Picture p;
    p.width = static_cast<std::uint32_t>(iw);
    p.height = static_cast<std::uint32_t>(ih);
    p.layout = PixelLayout::RGB;
    const std::size_t row = std::size_t{p.width} * 3;
    p.px8.resize(row * p.height);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        std::memcpy(p.px8.data() + y * row, plane + static_cast<std::size_t>(stride) * y, row);
    }
    return p;
}

bool heif_container_turns(std::span<const std::uint8_t> b) {
    std::size_t pos = 0;
    const auto meta = find_child(b, pos, b.size(), "meta");
    if (!meta || meta->end - meta->body < 4) return false;
    const std::size_t children = meta->body + 4;  // a full box: version and flags first
    const auto pitm = find_child(b, children, meta->end, "pitm");
    const auto iprp = find_child(b, children, meta->end, "iprp");
    if (!pitm || !iprp || pitm->end - pitm->body < 6) return false;
    const bool wide_id = b[pitm->body] != 0;
    if (wide_id && pitm->end - pitm->body < 8) return false;
    const std::uint32_t primary = wide_id ? be32(b, pitm->body + 4) : be16(b, pitm->body + 4);

    const auto ipco = find_child(b, iprp->body, iprp->end, "ipco");
    if (!ipco) return false;
    std::vector<Box> properties;
    {
        std::size_t at = ipco->body;
        Box box;
        while (next_box(b, at, ipco->end, box)) properties.push_back(box);
    }
    const auto turns = [&](std::uint32_t index) {
        if (index == 0 || index > properties.size()) return false;
        const Box& p = properties[index - 1];
        if (p.type == "imir") return true;
        return p.type == "irot" && p.end > p.body && (b[p.body] & 3) != 0;
    };

    std::size_t at = iprp->body;
    Box ipma;
    while (next_box(b, at, iprp->end, ipma)) {
        if (ipma.type != "ipma" || ipma.end - ipma.body < 8) continue;
        const unsigned version = b[ipma.body];
        const bool wide_index = b[ipma.body + 3] & 1;
        const std::uint32_t entries = be32(b, ipma.body + 4);
        std::size_t e = ipma.body + 8;
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::size_t id_size = version < 1 ? 2 : 4;
            if (ipma.end - e < id_size + 1) return false;
            const std::uint32_t id = version < 1 ? be16(b, e) : be32(b, e);
            const unsigned count = b[e + id_size];
            e += id_size + 1;
            const std::size_t assoc_size = wide_index ? 2 : 1;
            if (ipma.end - e < std::size_t{count} * assoc_size) return false;
            for (unsigned k = 0; k < count; ++k, e += assoc_size) {
                const std::uint32_t index = wide_index ? (be16(b, e) & 0x7fff) : (b[e] & 0x7f);
                if (id == primary && turns(index)) return true;
            }
        }
    }
    return false;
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
    const std::uint64_t offset = be32(block, 0);
    if (offset > size - 4) return std::nullopt;
    block.erase(block.begin(), block.begin() + 4 + static_cast<std::ptrdiff_t>(offset));
    return block;
}

}  // namespace pelvor::photo
