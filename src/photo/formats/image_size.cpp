#include "photo/formats/image_size.hpp"

#include <array>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace pelvor::photo {
namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

// Reads at offsets through an 8 KiB buffer; every read either fills its bytes or fails.
class Source {
public:
    explicit Source(const std::filesystem::path& file) {
        in_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        in_.open(file, std::ios::binary);
        if (!in_) return;
        in_.seekg(0, std::ios::end);
        const auto end = in_.tellg();
        if (end < 0) return;
        size_ = static_cast<std::uint64_t>(end);
        ok_ = true;
    }
    bool ok() const { return ok_; }
    std::uint64_t size() const { return size_; }

    bool read(std::uint64_t offset, void* out, std::size_t n) {
        if (!ok_ || offset > size_ || n > size_ - offset) return false;
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        return static_cast<std::size_t>(in_.gcount()) == n;
    }
    template <std::size_t N>
    bool read(std::uint64_t offset, std::array<std::uint8_t, N>& out) {
        return read(offset, out.data(), N);
    }

private:
    std::array<char, 8192> buffer_{};
    std::ifstream in_;
    std::uint64_t size_ = 0;
    bool ok_ = false;
};

std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[1]} << 8 | p[0]; }
std::uint32_t be32(const std::uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p + 2) << 16 | le16(p); }
std::uint64_t be64(const std::uint8_t* p) { return std::uint64_t{be32(p)} << 32 | be32(p + 4); }
bool starts(const std::uint8_t* p, std::string_view s) { return std::memcmp(p, s.data(), s.size()) == 0; }

std::optional<Size> jpeg_size(Source& src) {
    std::uint64_t pos = 2;
    std::array<std::uint8_t, 2> m{};
    while (src.read(pos, m)) {
        if (m[0] != 0xFF) return std::nullopt;
        const std::uint8_t marker = m[1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        pos += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;            // no frame header before the data
        std::array<std::uint8_t, 7> seg{};
        if (!src.read(pos, seg.data(), 2)) return std::nullopt;
        const std::uint32_t length = be16(seg.data());
        if (length < 2) return std::nullopt;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || !src.read(pos, seg)) return std::nullopt;
            return Size{be16(seg.data() + 5), be16(seg.data() + 3)};
        }
        pos += length;
    }
    return std::nullopt;
}

std::optional<Size> tiff_size(Source& src, bool big) {
    auto u16 = [big](const std::uint8_t* p) { return big ? be16(p) : le16(p); };
    auto u32 = [big](const std::uint8_t* p) { return big ? be32(p) : le32(p); };
    std::array<std::uint8_t, 8> head{};
    if (!src.read(0, head) || u16(head.data() + 2) != 42) return std::nullopt;
    const std::uint64_t ifd = u32(head.data() + 4);
    std::array<std::uint8_t, 2> count{};
    if (!src.read(ifd, count)) return std::nullopt;
    std::optional<std::uint32_t> width, height;
    for (std::uint32_t i = 0; i < u16(count.data()); ++i) {
        std::array<std::uint8_t, 12> e{};
        if (!src.read(ifd + 2 + 12ull * i, e)) break;
        const std::uint32_t tag = u16(e.data()), type = u16(e.data() + 2);
        if (tag != 256 && tag != 257) continue;
        std::optional<std::uint32_t> value;
        if (type == 3) value = u16(e.data() + 8);
        if (type == 4) value = u32(e.data() + 8);
        (tag == 256 ? width : height) = value;
    }
    if (!width || !height) return std::nullopt;
    return Size{*width, *height};
}

std::optional<Size> webp_size(Source& src) {
    std::array<std::uint8_t, 30> h{};
    if (!src.read(0, h)) return std::nullopt;
    const std::uint8_t* c = h.data() + 12;
    if (starts(c, "VP8 ")) {
        if (h[23] != 0x9D || h[24] != 0x01 || h[25] != 0x2A) return std::nullopt;
        return Size{le16(h.data() + 26) & 0x3FFF, le16(h.data() + 28) & 0x3FFF};
    }
    if (starts(c, "VP8L")) {
        if (h[20] != 0x2F) return std::nullopt;
        const std::uint32_t bits = le32(h.data() + 21);
        return Size{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (starts(c, "VP8X")) {
        const std::uint32_t w = h[24] | h[25] << 8 | h[26] << 16;
        const std::uint32_t ht = h[27] | h[28] << 8 | h[29] << 16;
        return Size{w + 1, ht + 1};
    }
    return std::nullopt;
}

std::optional<Size> bmp_size(Source& src) {
    std::array<std::uint8_t, 26> h{};
    if (!src.read(0, h.data(), 22)) return std::nullopt;
    const std::uint32_t header = le32(h.data() + 14);
    if (header == 12) return Size{le16(h.data() + 18), le16(h.data() + 20)};
    if (header < 16 || !src.read(0, h)) return std::nullopt;
    const auto w = static_cast<std::int32_t>(le32(h.data() + 18));
    const auto ht = static_cast<std::int32_t>(le32(h.data() + 22));
    if (w < 0 || ht == INT32_MIN) return std::nullopt;
    return Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(ht < 0 ? -ht : ht)};  // negative: top-down rows
}

// ISO base media boxes of the HEIF family: the size (ispe) of the primary item, or of the first
// picture when the file names no primary item.
struct Box {
    std::uint64_t start = 0, body = 0, end = 0;
    std::array<char, 4> type{};
};

std::optional<Box> read_box(Source& src, std::uint64_t at, std::uint64_t limit) {
    std::array<std::uint8_t, 16> h{};
    if (at + 8 > limit || !src.read(at, h.data(), 8)) return std::nullopt;
    Box b;
    b.start = at;
    std::memcpy(b.type.data(), h.data() + 4, 4);
    std::uint64_t size = be32(h.data());
    b.body = at + 8;
    if (size == 1) {
        if (!src.read(at + 8, h.data() + 8, 8)) return std::nullopt;
        size = be64(h.data() + 8);
        b.body = at + 16;
    } else if (size == 0) {
        size = limit - at;
    }
    if (size < b.body - at || size > limit - at) return std::nullopt;
    b.end = at + size;
    return b;
}

bool is(const Box& b, std::string_view t) { return std::memcmp(b.type.data(), t.data(), 4) == 0; }

std::optional<Box> find_child(Source& src, std::uint64_t from, std::uint64_t end, std::string_view type) {
    for (std::uint64_t at = from; at < end;) {
        const auto b = read_box(src, at, end);
        if (!b) return std::nullopt;
        if (is(*b, type)) return b;
        at = b->end;
    }
    return std::nullopt;
}

std::optional<Size> heif_size(Source& src) {
    const auto meta = find_child(src, 0, src.size(), "meta");
    if (!meta) return std::nullopt;
    const std::uint64_t children = meta->body + 4;  // version and flags
    std::optional<std::uint32_t> primary;
    std::array<std::uint8_t, 8> b{};
    if (const auto pitm = find_child(src, children, meta->end, "pitm")) {
        if (!src.read(pitm->body, b.data(), 1)) return std::nullopt;
        const std::size_t id_len = b[0] == 0 ? 2 : 4;
        if (!src.read(pitm->body + 4, b.data(), id_len)) return std::nullopt;
        primary = id_len == 2 ? be16(b.data()) : be32(b.data());
    }
    const auto iprp = find_child(src, children, meta->end, "iprp");
    if (!iprp) return std::nullopt;
    const auto ipco = find_child(src, iprp->body, iprp->end, "ipco");
    if (!ipco) return std::nullopt;
    // Property boxes, numbered from 1 in their order.
    std::vector<std::optional<Size>> properties;
    for (std::uint64_t at = ipco->body; at < ipco->end && properties.size() < 4096;) {
        const auto p = read_box(src, at, ipco->end);
        if (!p) return std::nullopt;
        std::optional<Size> size;
        if (is(*p, "ispe") && src.read(p->body, b.data(), 4) && src.read(p->body + 4, b)) size = Size{be32(b.data()), be32(b.data() + 4)};
        properties.push_back(size);
        at = p->end;
    }
    if (primary) {
        if (const auto ipma = find_child(src, iprp->body, iprp->end, "ipma")) {
            std::array<std::uint8_t, 8> h{};
            if (!src.read(ipma->body, h)) return std::nullopt;
            const std::uint8_t version = h[0];
            const bool wide = h[3] & 1;
            const std::uint32_t entries = be32(h.data() + 4);
            std::uint64_t at = ipma->body + 8;
            for (std::uint32_t e = 0; e < entries && at < ipma->end; ++e) {
                std::array<std::uint8_t, 5> id{};
                const std::size_t id_len = version < 1 ? 2 : 4;
                if (!src.read(at, id.data(), id_len + 1)) return std::nullopt;
                const std::uint32_t item = id_len == 2 ? be16(id.data()) : be32(id.data());
                const std::uint32_t count = id[id_len];
                at += id_len + 1;
                for (std::uint32_t k = 0; k < count; ++k) {
                    std::array<std::uint8_t, 2> a{};
                    if (!src.read(at, a.data(), wide ? 2 : 1)) return std::nullopt;
                    const std::uint32_t index = wide ? be16(a.data()) & 0x7FFF : a[0] & 0x7F;
                    at += wide ? 2 : 1;
                    if (item == *primary && index >= 1 && index <= properties.size() && properties[index - 1])
                        return properties[index - 1];
                }
            }
        }
    }
    for (const auto& p : properties)
        if (p) return p;
    return std::nullopt;
}

}  // namespace

std::optional<Size> read_image_size(const std::filesystem::path& file) {
    Source src(file);
    std::array<std::uint8_t, 12> head{};
    if (!src.ok() || !src.read(0, head.data(), 2)) return std::nullopt;
    const std::uint8_t* h = head.data();
    const bool full = src.read(0, head);
    if (h[0] == 0xFF && h[1] == 0xD8) return jpeg_size(src);
    if (h[0] == 'B' && h[1] == 'M') return bmp_size(src);
    if (h[0] == 'I' && h[1] == 'I') return tiff_size(src, false);
    if (h[0] == 'M' && h[1] == 'M') return tiff_size(src, true);
    if (!full) return std::nullopt;
    if (starts(h, "\x89PNG\r\n\x1a\n")) {
        std::array<std::uint8_t, 24> png{};
        if (!src.read(0, png) || !starts(png.data() + 12, "IHDR")) return std::nullopt;
        return Size{be32(png.data() + 16), be32(png.data() + 20)};
    }
    if (starts(h, "GIF87a") || starts(h, "GIF89a")) return Size{le16(h + 6), le16(h + 8)};
    if (starts(h, "RIFF") && starts(h + 8, "WEBP")) return webp_size(src);
    if (starts(h + 4, "ftyp")) return heif_size(src);
    return std::nullopt;
}

}  // namespace pelvor::photo
