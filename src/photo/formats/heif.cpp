#include "photo/formats/heif.hpp"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "photo/formats/box_walker.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/formats/format_table.hpp"
#include "photo/formats/probes.hpp"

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
    if (heif_context_get_primary_image_handle(p.ctx.get(), &h).code != heif_error_Ok || !h)
        return std::nullopt;
    p.handle.reset(h);
    return p;
}

}  // namespace

std::optional<Picture> decode_heif(std::span<const std::uint8_t> file) {
    auto primary = open_primary(file);
    if (!primary) return std::nullopt;
    const int w = heif_image_handle_get_width(primary->handle.get());
    const int h = heif_image_handle_get_height(primary->handle.get());
    if (w <= 0 || h <= 0) return std::nullopt;
    // libheif's own planes (the decoded picture and its RGB conversion) beside ours.
    auto claim = claim_picture(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 3,
                               std::uint64_t(w) * std::uint64_t(h) * 5);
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
    if (!plane || iw <= 0 || ih <= 0 || stride < iw * 3) return std::nullopt;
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
