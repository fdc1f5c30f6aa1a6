// The first frame of a GIF through giflib, painted on its logical screen: the screen starts fully
// transparent and the frame's transparent index leaves it so.
#include <gif_lib.h>

#include <cstring>
#include <memory>

#include "photo/formats/decoders.hpp"
#include "photo/formats/format_table.hpp"
#include "photo/formats/probes.hpp"

namespace pelvor::photo {
namespace {

// The cursor over the file's bytes that read_bytes advances; it never passes the end of `in`.
struct Reader {
    Bytes in;
    std::size_t pos = 0;
};

// giflib's input callback: copies at most `n` bytes from the cursor and returns how many it took,
// fewer than asked near the end and 0 once the bytes are used up.
int read_bytes(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), r->in.size() - r->pos);
    std::memcpy(out, r->in.data() + r->pos, take);
    r->pos += take;
    return static_cast<int>(take);
}

// Closes the decoder on every return path of decode_gif; the close's own error code is dropped.
struct GifClose {
    void operator()(GifFileType* g) const {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};

// giflib's text for an error code, or a general text when the library has none for it.
std::string gif_error(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "GIF error";
}

}  // namespace

Decoded decode_gif(Bytes bytes) {
    Reader reader{bytes};
    int err = 0;
    std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&reader, read_bytes, &err));
    if (!gif) return std::unexpected(gif_error(err));
    // A negative screen dimension becomes 0 and is refused on the next line.
    const auto sw = static_cast<std::uint32_t>(std::max(0, gif->SWidth));
    const auto sh = static_cast<std::uint32_t>(std::max(0, gif->SHeight));
    if (sw == 0 || sh == 0) return std::unexpected(std::string("GIF: empty screen"));
    // Each LZW code takes at least one bit and stands for at most 4096 pixels: a screen larger
    // than the file could paint (35 bytes declaring 11500 x 11500) is refused before its memory
    // is claimed and filled.
    constexpr std::uint64_t kPixelsPerByte = 4096 * 8;
    // For the 35-byte case: 35 × 32768 = 1,146,880 pixels at most, while 11500 × 11500 =
    // 132,250,000, so the file fails here.
    if (std::uint64_t{sw} * sh > bytes.size() * kPixelsPerByte)
        return std::unexpected(std::string("GIF: the file holds too little data for its screen"));
    auto claim = claim_picture({.width = sw, .height = sh, .bytes_per_pixel = 4});
    if (!claim) return std::unexpected(claim.error());

    // The transparent index of the last graphics control extension before the frame; without one,
    // no index counts as transparent.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
        if (type == TERMINATE_RECORD_TYPE) return std::unexpected(std::string("GIF: no frame"));
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                return std::unexpected(gif_error(gif->Error));
            }
            // block[0] is the sub-block's length, and a graphics control block needs at least 4
            // bytes.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                    transparent = gcb.TransparentColor;
            }
            // The extension's remaining sub-blocks are read through, or the next record type would
            // be read from the middle of this one.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    return std::unexpected(gif_error(gif->Error));
                }
            }
            continue;
        }
        // Record types other than extensions and image descriptors are passed over.
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
        const GifImageDesc& d = gif->Image;
        // The frame's own colour table comes before the screen's.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || !map->Colors) return std::unexpected(std::string("GIF: no colour table"));
        if (d.Width <= 0 || d.Height <= 0) return std::unexpected(std::string("GIF: empty frame"));

        Picture p;
        p.width = sw;
        p.height = sh;
        p.layout = PixelLayout::RGBA;
        p.claim = *claim;
        // All zeros makes every pixel transparent black until the frame paints it.
        p.px8.assign(std::size_t{sw} * sh * 4, 0);
        std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
        // Interlaced frames arrive in four passes of rows.
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        const int passes = d.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int first = d.Interlace ? kStart[pass] : 0;
            const int stride = d.Interlace ? kStep[pass] : 1;
            // With a height of 10, interlaced rows come in the order 0, 8, then 4, then 2, 6, then
            // 1, 3, 5, 7, 9; each coded line is placed at its own row.
            for (int row = first; row < d.Height; row += stride) {
                if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) {
                    return std::unexpected(gif_error(gif->Error));
                }
                const std::int64_t y = std::int64_t{d.Top} + row;
                // Rows outside the screen are still read so that the stream stays in step, but
                // they are not painted.
                if (y < 0 || y >= sh) continue;
                for (int col = 0; col < d.Width; ++col) {
                    const std::int64_t x = std::int64_t{d.Left} + col;
                    const int index = line[static_cast<std::size_t>(col)];
                    // Pixels outside the screen, transparent ones and indexes past the colour
                    // table leave the screen as it was.
                    if (x < 0 || x >= sw || index == transparent || index >= map->ColorCount) continue;
                    std::uint8_t* o =
                        p.px8.data() + (static_cast<std::size_t>(y) * sw + static_cast<std::size_t>(x)) * 4;
                    o[0] = map->Colors[index].Red;
                    o[1] = map->Colors[index].Green;
                    o[2] = map->Colors[index].Blue;
                    o[3] = 255;
                }
            }
        }
        // Only the first frame is decoded; later records are never read.
        return p;
    }
}

// The screen's width and height follow the 6-byte signature as two little-endian 16-bit numbers; a
// file shorter than 12 bytes answers none.
std::optional<PixelSize> gif_header_size(ByteSource& s) {
    const auto h = s.view(0, 12);
    if (!h) return std::nullopt;
    return PixelSize{load16(h->data() + 6, ByteOrder::Little), load16(h->data() + 8, ByteOrder::Little)};
}

// Either signature version sniffs as GIF; the codec gives no EXIF locator.
extern const FormatCodec gif_codec{
    .sniff =
        [](std::span<const std::uint8_t> head) {
            return has_signature(head, 0, "GIF87a") || has_signature(head, 0, "GIF89a");
        },
    .header_size = gif_header_size,
    .decode = decode_gif,
};

}  // namespace pelvor::photo
