#include "photo/formats/exif.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "photo/formats/date_text.hpp"
#include "photo/file_bytes.hpp"
#include "photo/formats/heif.hpp"

namespace pelvor::photo {
namespace {

constexpr std::uint16_t kOrientation = 274, kModel = 272, kExifPointer = 34665, kGpsPointer = 34853;
constexpr std::uint16_t kDateTimeOriginal = 36867;
constexpr std::uint16_t kAscii = 2, kByte = 1, kShort = 3, kLong = 4, kRational = 5;
constexpr std::size_t kMaxValue = 64 * 1024;      // larger values are never ones we read
constexpr std::size_t kMaxContainerBlock = 16u << 20;

unsigned unit_size(std::uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

// Random access to the bytes of the EXIF data, from memory or from a file.
class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    // Copies n bytes at `at`; false when they are not all there.
    virtual bool read(std::uint64_t at, std::size_t n, std::uint8_t* out) = 0;
};

class MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const std::uint8_t> b) : b_(b) {}
    std::uint64_t size() const override { return b_.size(); }
    bool read(std::uint64_t at, std::size_t n, std::uint8_t* out) override {
        if (at > b_.size() || n > b_.size() - at) return false;
        std::memcpy(out, b_.data() + at, n);
        return true;
    }

private:
    std::span<const std::uint8_t> b_;
};

// A file read through one 8 KiB window.
class FileSource final : public Source {
public:
    explicit FileSource(const std::filesystem::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            const off_t end = ::lseek(fd_, 0, SEEK_END);
            size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        }
    }
    ~FileSource() override {
        if (fd_ >= 0) ::close(fd_);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    bool ok() const { return fd_ >= 0; }
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t at, std::size_t n, std::uint8_t* out) override {
        if (at > size_ || n > size_ - at) return false;
        while (n > 0) {
            if (at < start_ || at >= start_ + filled_) {
                if (!fill(at)) return false;
            }
            const std::size_t take = std::min<std::uint64_t>(n, start_ + filled_ - at);
            std::memcpy(out, window_.data() + (at - start_), take);
            out += take, at += take, n -= take;
        }
        return true;
    }

private:
    bool fill(std::uint64_t at) {
        filled_ = 0;
        start_ = at;
        while (filled_ < window_.size()) {
            const ssize_t got = ::pread(fd_, window_.data() + filled_, window_.size() - filled_,
                                        static_cast<off_t>(at + filled_));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            filled_ += static_cast<std::size_t>(got);
        }
        return filled_ > 0;
    }
    int fd_;
    std::uint64_t size_ = 0, start_ = 0;
    std::size_t filled_ = 0;
    std::array<std::uint8_t, 8192> window_{};
};

// A view of part of a source (the TIFF structure inside a container).
class SubSource final : public Source {
public:
    SubSource(Source& s, std::uint64_t at, std::uint64_t n) : s_(s), at_(at), n_(n) {}
    std::uint64_t size() const override { return n_; }
    bool read(std::uint64_t at, std::size_t n, std::uint8_t* out) override {
        if (at > n_ || n > n_ - at) return false;
        return s_.read(at_ + at, n, out);
    }

private:
    Source& s_;
    std::uint64_t at_, n_;
};

std::uint32_t get16(const std::uint8_t* p, bool be) { return be ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p, bool be) {
    return be ? (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
              : p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

std::optional<ExifData> parse_tiff(Source& src);

std::optional<ExifData> from_block(std::vector<std::uint8_t> tiff) { return parse_exif(tiff); }

// The TIFF structure inside each kind of container.
std::optional<ExifData> from_jpeg(Source& s) {
    std::uint64_t pos = 2;
    std::uint8_t h[4];
    for (;;) {
        if (!s.read(pos, 2, h)) return std::nullopt;
        if (h[0] != 0xFF) return std::nullopt;
        if (h[1] == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        const unsigned marker = h[1];
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end of picture, or pixel data
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (!s.read(pos + 2, 2, h + 2)) return std::nullopt;
        const std::uint32_t length = get16(h + 2, true);
        if (length < 2) return std::nullopt;
        if (marker == 0xE1 && length >= 8) {
            std::uint8_t sig[6];
            if (s.read(pos + 4, 6, sig) && std::memcmp(sig, "Exif\0\0", 6) == 0) {
                SubSource tiff(s, pos + 10, length - 8);
                return parse_tiff(tiff);
            }
        }
        pos += 2 + length;
    }
}

std::optional<ExifData> from_png(Source& s) {
    std::uint64_t pos = 8;
    std::uint8_t h[8];
    while (s.read(pos, 8, h)) {
        const std::uint32_t length = get32(h, true);
        if (std::memcmp(h + 4, "eXIf", 4) == 0) {
            SubSource tiff(s, pos + 8, length);
            return parse_tiff(tiff);
        }
        if (std::memcmp(h + 4, "IEND", 4) == 0) break;
        pos += std::uint64_t{length} + 12;
    }
    return std::nullopt;
}

std::optional<ExifData> from_webp(Source& s) {
    std::uint64_t pos = 12;
    std::uint8_t h[8];
    while (s.read(pos, 8, h)) {
        const std::uint32_t length = get32(h + 4, false);
        if (std::memcmp(h, "EXIF", 4) == 0) {
            std::uint64_t at = pos + 8, n = length;
            std::uint8_t sig[6];
            // Some writers keep the JPEG signature in front of the TIFF structure.
            if (n >= 6 && s.read(at, 6, sig) && std::memcmp(sig, "Exif\0\0", 6) == 0) at += 6, n -= 6;
            SubSource tiff(s, at, n);
            return parse_tiff(tiff);
        }
        pos += 8 + std::uint64_t{length} + (length & 1);
    }
    return std::nullopt;
}

}  // namespace

struct ExifParser {
    static void read_ifd(Source& src, bool be, std::uint64_t at, ExifData::Fields& out,
                         std::uint32_t* exif_ptr, std::uint32_t* gps_ptr) {
        std::uint8_t c[2];
        if (!src.read(at, 2, c)) return;
        const std::uint32_t n = get16(c, be);
        std::vector<std::uint8_t> table(std::size_t{n} * 12);
        // A table cut short by the end of the data keeps the entries that are whole.
        std::uint32_t whole = n;
        if (!src.read(at + 2, table.size(), table.data())) {
            const std::uint64_t left = src.size() > at + 2 ? src.size() - at - 2 : 0;
            whole = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, left / 12));
            if (!src.read(at + 2, std::size_t{whole} * 12, table.data())) return;
        }
        for (std::uint32_t i = 0; i < whole; ++i) {
            const std::uint8_t* e = table.data() + std::size_t{i} * 12;
            const std::uint16_t tag = static_cast<std::uint16_t>(get16(e, be));
            const std::uint16_t type = static_cast<std::uint16_t>(get16(e + 2, be));
            const std::uint32_t count = get32(e + 4, be);
            if (tag == kExifPointer && exif_ptr && (type == kLong || type == 13)) *exif_ptr = get32(e + 8, be);
            if (tag == kGpsPointer && gps_ptr && (type == kLong || type == 13)) *gps_ptr = get32(e + 8, be);
            const unsigned unit = unit_size(type);
            if (unit == 0) continue;
            const std::uint64_t bytes = std::uint64_t{count} * unit;
            if (bytes > kMaxValue) continue;
            ExifField f;
            f.type = type;
            f.count = count;
            f.big_endian = be;
            f.value.resize(static_cast<std::size_t>(bytes));
            if (bytes <= 4) {
                std::memcpy(f.value.data(), e + 8, static_cast<std::size_t>(bytes));
            } else if (!src.read(get32(e + 8, be), f.value.size(), f.value.data())) {
                continue;
            }
            out.emplace_back(tag, std::move(f));
        }
    }

    static std::optional<ExifData> parse(Source& src) {
        std::uint8_t h[8];
        if (!src.read(0, 8, h)) return std::nullopt;
        if (!((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M'))) return std::nullopt;
        const bool be = h[0] == 'M';
        if (get16(h + 2, be) != 42) return std::nullopt;
        const std::uint32_t ifd0 = get32(h + 4, be);
        std::uint8_t probe[2];
        if (!src.read(ifd0, 2, probe)) return std::nullopt;
        ExifData d;
        std::uint32_t exif_at = 0, gps_at = 0;
        read_ifd(src, be, ifd0, d.ifd0_, &exif_at, &gps_at);
        if (exif_at) read_ifd(src, be, exif_at, d.exif_, nullptr, nullptr);
        if (gps_at) read_ifd(src, be, gps_at, d.gps_, nullptr, nullptr);
        return d;
    }
};

namespace {

std::optional<ExifData> parse_tiff(Source& src) { return ExifParser::parse(src); }

std::optional<ExifData> from_container(Source& s, const std::filesystem::path* file,
                                       std::span<const std::uint8_t> bytes) {
    std::uint8_t h[12];
    if (!s.read(0, 12, h)) {
        if (!s.read(0, 8, h)) return std::nullopt;
        std::memset(h + 8, 0, 4);
    }
    if ((h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) || (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42)) {
        return parse_tiff(s);
    }
    if (h[0] == 0xFF && h[1] == 0xD8) return from_jpeg(s);
    if (std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0) return from_png(s);
    if (std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0) return from_webp(s);
    if (std::memcmp(h + 4, "ftyp", 4) == 0) {
        std::optional<std::vector<std::uint8_t>> block;
        if (file) {
            const auto whole = read_file_bytes(*file);
            if (whole) block = heif_exif_block(*whole);
        } else {
            block = heif_exif_block(bytes);
        }
        if (!block) return std::nullopt;
        return from_block(std::move(*block));
    }
    return std::nullopt;
}

std::string quoted(const std::string& s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7e) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string trim(std::string s, bool quotes) {
    const auto strip = [&](auto pred) {
        std::size_t a = 0, b = s.size();
        while (a < b && pred(s[a])) ++a;
        while (b > a && pred(s[b - 1])) --b;
        s = s.substr(a, b - a);
    };
    if (quotes) strip([](char c) { return c == '"'; });
    strip(is_space);
    return s;
}

}  // namespace

const ExifField* ExifData::find(const Fields& fields, std::uint16_t tag) {
    for (const auto& [t, f] : fields) {
        if (t == tag) return &f;
    }
    return nullptr;
}

std::optional<std::uint32_t> ExifField::integer(std::size_t i) const {
    if (i >= count) return std::nullopt;
    switch (type) {
        case kByte: return value[i];
        case kShort: return get16(value.data() + 2 * i, big_endian);
        case kLong: return get32(value.data() + 4 * i, big_endian);
        default: return std::nullopt;
    }
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ExifField::rational(std::size_t i) const {
    if (type != kRational || i >= count) return std::nullopt;
    return std::pair{get32(value.data() + 8 * i, big_endian), get32(value.data() + 8 * i + 4, big_endian)};
}

std::optional<std::vector<std::string>> ExifField::ascii() const {
    if (type != kAscii) return std::nullopt;
    std::vector<std::string> out;
    std::string cur;
    for (const std::uint8_t b : value) {
        if (b == 0) {
            out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += static_cast<char>(b);
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

std::optional<ExifData> parse_exif(std::span<const std::uint8_t> tiff) {
    MemorySource s(tiff);
    return parse_tiff(s);
}

std::optional<ExifData> read_exif(std::span<const std::uint8_t> file) {
    MemorySource s(file);
    return from_container(s, nullptr, file);
}

std::optional<ExifData> read_exif(const std::filesystem::path& file) {
    FileSource s(file);
    if (!s.ok()) return std::nullopt;
    return from_container(s, &file, {});
}

std::uint16_t exif_orientation(const ExifData& exif) {
    const ExifField* f = exif.primary(kOrientation);
    if (!f) return 1;
    const auto v = f->integer(0);
    return v ? static_cast<std::uint16_t>(*v & 0xFFFF) : 1;
}

std::uint16_t read_exif_orientation(const std::filesystem::path& file) {
    const auto exif = read_exif(file);
    return exif ? exif_orientation(*exif) : 1;
}

std::optional<std::int64_t> exif_date_time_original(const ExifData& exif) {
    const ExifField* f = exif.exif(kDateTimeOriginal);
    if (!f) return std::nullopt;
    const auto strings = f->ascii();
    if (!strings || strings->empty()) return std::nullopt;
    // Only a value that starts with the EXIF date pattern is a date; what follows it is ignored.
    const std::string& s = strings->front();
    if (s.size() < 19) return std::nullopt;
    return parse_date_time(std::string_view(s).substr(0, 19), ':');
}

std::int64_t exif_date_taken(const std::filesystem::path& file, std::int64_t fallback) {
    const auto exif = read_exif(file);
    if (!exif) return fallback;
    return exif_date_time_original(*exif).value_or(fallback);
}

std::optional<double> read_gps_coordinate(const ExifData& exif, std::uint16_t value_tag, std::uint16_t ref_tag,
                                          char negative) {
    const ExifField* f = exif.gps(value_tag);
    if (!f || f->type != kRational || f->count < 3) return std::nullopt;
    double part[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [num, den] = *f->rational(i);
        part[i] = static_cast<double>(num) / static_cast<double>(den);
    }
    const double x = (part[0] + part[1] / 60.0) + part[2] / 3600.0;
    if (!std::isfinite(x)) return std::nullopt;
    const ExifField* ref = exif.gps(ref_tag);
    if (!ref) return x;
    // The reference counts only as the one capital letter itself: "s", "S " or "SW" do not.
    const auto strings = ref->ascii();
    const bool letter = strings && strings->size() == 1 && (*strings)[0].size() == 1 && (*strings)[0][0] == negative;
    return letter ? -x : x;
}

std::optional<std::string> exif_camera_model(const ExifData& exif) {
    const ExifField* f = exif.primary(kModel);
    if (!f) return std::nullopt;
    const auto strings = f->ascii();
    if (!strings) return std::nullopt;
    std::string text = trim(exif_display_text(*strings), true);
    if (text.empty()) return std::nullopt;
    return text;
}

std::string exif_display_text(const std::vector<std::string>& strings) {
    std::string out;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i) out += ", ";
        out += quoted(strings[i]);
    }
    return out;
}

}  // namespace pelvor::photo
