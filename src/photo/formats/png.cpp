// PNG through libpng. libpng reports errors by jumping back to a setjmp point: that point and every
// libpng call live in read_png_c, which holds no C++ object that a jump could skip.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "photo/formats/byte_source.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/formats/file_bytes.hpp"
#include "photo/formats/format_table.hpp"
#include "photo/formats/probes.hpp"
#include "util/system_error.hpp"

namespace pelvor::photo {
namespace {

// A file read as libpng asks for it, through a window of its own: a large file is never held
// whole beside its picture.
struct PngFile {
    int fd = -1;
    std::uint64_t size = 0;  // as the file was opened: nothing after it is read
    std::uint64_t at = 0;    // of the window's first byte in the file
    std::size_t filled = 0, used = 0;
    std::array<std::uint8_t, 65536> window;
};

struct PngState {
    Bytes in;  // the file's bytes, or
    PngFile* file = nullptr;
    std::size_t pos = 0;
    char error[200] = "PNG error";
    // Filled by the header step, then the caller provides the sample buffer.
    png_uint_32 width = 0, height = 0;
    int channels = 0, depth = 0;
    bool header_only = true;
    std::uint8_t* samples = nullptr;
    png_bytep* rows = nullptr;
};

// Fails as the bytes cut where the file ends do; a failed read as well.
void read_from_file(png_structp png, PngFile& f, png_bytep out, png_size_t n) {
    while (n > 0) {
        if (f.used == f.filled) {
            f.at += f.filled;
            f.filled = f.used = 0;
            const std::size_t left = static_cast<std::size_t>(
                std::min<std::uint64_t>(f.window.size(), f.size - std::min(f.at, f.size)));
            if (left == 0) png_error(png, "unexpected end of the file");
            const ssize_t got = ::pread(f.fd, f.window.data(), left, static_cast<off_t>(f.at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) png_error(png, "unexpected end of the file");
            f.filled = static_cast<std::size_t>(got);
        }
        const std::size_t take = std::min(n, f.filled - f.used);
        std::memcpy(out, f.window.data() + f.used, take);
        f.used += take, out += take, n -= take;
    }
}

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (s->file) return read_from_file(png, *s->file, out, n);
    if (n > s->in.size() - s->pos) png_error(png, "unexpected end of the file");
    std::memcpy(out, s->in.data() + s->pos, n);
    s->pos += n;
}

void on_error(png_structp png, png_const_charp msg) {
    auto* s = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(s->error, sizeof s->error, "%s", msg ? msg : "PNG error");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Two calls: the first reads the header and leaves the sizes in s; the second, given buffers,
// reads the whole picture. Returns false with s->error set on failure.
bool read_png_c(PngState* s) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, on_error, on_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    s->pos = 0;
    if (s->file) s->file->at = s->file->filled = s->file->used = 0;
    png_set_read_fn(png, s, read_bytes);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(png, 64u * 1024 * 1024);
    // Every ancillary chunk but the transparency one is skipped unread: none of them changes the
    // samples, and libpng would take the length a text chunk declares (past the limit above, which
    // it only warns of) as memory to fill before it finds that the file holds far less.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    // Palette to RGB(A), grey below 8 bits to 8 bits, transparency chunks to an alpha channel.
    png_set_expand(png);
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);  // host order on this platform
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    s->width = png_get_image_width(png, info);
    s->height = png_get_image_height(png, info);
    s->channels = png_get_channels(png, info);
    s->depth = png_get_bit_depth(png, info);
    if (!s->header_only) {
        png_read_image(png, s->rows);
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Whether the IDAT chunks the file holds could inflate to the samples its header declares.
// Deflate's densest code is a 258-byte match in two bits, so no stream inflates to more than
// 1032 bytes per byte; a picture declared far beyond that (a few bytes declaring 20000 x 20000)
// is refused before its memory is claimed and filled.
bool data_can_fill(ByteSource& b) {
    constexpr unsigned __int128 kInflatedPerByte = 1032;
    const auto header = b.view(0, 33);
    if (!header) return false;
    const std::uint64_t width = load32(header->data() + 16, ByteOrder::Big);
    const std::uint64_t height = load32(header->data() + 20, ByteOrder::Big);
    const unsigned depth = (*header)[24];
    unsigned channels = 0;
    switch ((*header)[25]) {
        case 0:  // grey
        case 3:  // palette
            channels = 1;
            break;
        case 4:  // grey and alpha
            channels = 2;
            break;
        case 2:  // RGB
            channels = 3;
            break;
        case 6:  // RGBA
            channels = 4;
            break;
        default:
            return true;  // libpng refuses it on its own
    }
    // The packed samples of every row, without the filter bytes: what any layout holds at least.
    const unsigned __int128 needed =
        (width * channels * depth + 7) / 8 * static_cast<unsigned __int128>(height);
    unsigned __int128 data = 0;
    for (std::uint64_t pos = 8; b.size() - pos >= 8;) {
        const auto chunk = b.view(pos, 8);
        if (!chunk) return false;
        const std::uint64_t length = load32(chunk->data(), ByteOrder::Big);
        const std::uint64_t body = pos + 8;
        if (std::memcmp(chunk->data() + 4, "IDAT", 4) == 0) data += std::min(length, b.size() - body);
        if (std::memcmp(chunk->data() + 4, "IEND", 4) == 0 || length + 4 > b.size() - body) break;
        pos = body + length + 4;
    }
    return data * kInflatedPerByte >= needed;
}

}  // namespace

namespace {

// The picture of the file that `s` reads, in two passes over it: the header, then every row into
// the picture once its memory is claimed. `source` is the same file, for the size of its data.
Decoded decode(PngState& s, ByteSource& source) {
    if (!read_png_c(&s)) return std::unexpected(std::string(s.error));
    if (s.width == 0 || s.height == 0 || s.channels < 1 || s.channels > 4 ||
        (s.depth != 8 && s.depth != 16)) {
        return std::unexpected(std::string("PNG: unsupported picture"));
    }
    if (!data_can_fill(source))
        return std::unexpected(std::string("PNG: the file holds too little data for its picture"));
    const unsigned bytes_per_sample = s.depth / 8;
    auto claim = claim_picture({.width = s.width,
                                .height = s.height,
                                .bytes_per_pixel = s.channels * bytes_per_sample,
                                .wide = s.depth == 16});
    if (!claim) return std::unexpected(claim.error());
    Picture p;
    p.claim = std::move(*claim);
    p.width = s.width;
    p.height = s.height;
    p.bits = static_cast<std::uint8_t>(s.depth);
    p.layout = s.channels == 1   ? PixelLayout::L
               : s.channels == 2 ? PixelLayout::LA
               : s.channels == 3 ? PixelLayout::RGB
                                 : PixelLayout::RGBA;
    const std::size_t row_samples = std::size_t{s.width} * s.channels;
    std::uint8_t* base;
    if (p.bits == 16) {
        p.px16.resize(row_samples * s.height);
        base = reinterpret_cast<std::uint8_t*>(p.px16.data());
    } else {
        p.px8.resize(row_samples * s.height);
        base = p.px8.data();
    }
    std::vector<png_bytep> rows(s.height);
    for (png_uint_32 y = 0; y < s.height; ++y) rows[y] = base + y * row_samples * bytes_per_sample;
    s.header_only = false;
    s.rows = rows.data();
    if (!read_png_c(&s)) return std::unexpected(std::string(s.error));
    return p;
}

}  // namespace

Decoded decode_png(Bytes bytes) {
    PngState s;
    s.in = bytes;
    MemorySource source(bytes);
    return decode(s, source);
}

Decoded decode_png_file(const std::filesystem::path& path) {
    auto opened = open_photo_file(path);
    if (!opened) return std::unexpected(util::system_error_text(opened.error()));
    FileSource source(std::move(*opened));
    auto file = std::make_unique<PngFile>();
    file->fd = source.descriptor();
    file->size = source.size();
    PngState s;
    s.file = file.get();
    return decode(s, source);
}

std::optional<PixelSize> png_header_size(ByteSource& s) {
    // The signature, then the IHDR chunk: length, type, width, height.
    const auto h = s.view(0, 24);
    if (!h || std::memcmp(h->data() + 12, "IHDR", 4) != 0) return std::nullopt;
    return PixelSize{load32(h->data() + 16, ByteOrder::Big), load32(h->data() + 20, ByteOrder::Big)};
}

std::optional<ByteRange> png_exif_range(ByteSource& s) {
    for (std::uint64_t pos = 8;;) {
        const auto h = s.view(pos, 8);
        if (!h) return std::nullopt;
        const std::uint32_t length = load32(h->data(), ByteOrder::Big);
        if (std::memcmp(h->data() + 4, "eXIf", 4) == 0) return ByteRange{pos + 8, length};
        if (std::memcmp(h->data() + 4, "IEND", 4) == 0) return std::nullopt;
        pos += std::uint64_t{length} + 12;
    }
}

extern const FormatCodec png_codec{
    .sniff = [](std::span<const std::uint8_t> head) { return has_signature(head, 0, "\x89PNG\r\n\x1A\n"); },
    .header_size = png_header_size,
    .exif_range = png_exif_range,
    .decode = decode_png,
    .decode_file = decode_png_file,
};

}  // namespace pelvor::photo
