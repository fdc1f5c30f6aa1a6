/*
 * Finds a photo's EXIF block through the codec that its leading bytes sniff to, and reads the
 * block's TIFF structure into three lists of fields: IFD0 first, then the Exif and GPS directories
 * that IFD0 points to. Each field keeps its raw value bytes and its byte order, and ExifField's
 * accessors decode them when asked. The functions at the end take one field by tag from ExifData
 * and turn it into an orientation, a date, a GPS coordinate or the camera model shown to the user.
 * Where the field is missing or does not fit, they answer a fallback or none.
 */
#include "photo/formats/exif.hpp"

#include <algorithm>
#include <cmath>

#include "photo/formats/byte_source.hpp"
#include "photo/formats/date_text.hpp"
#include "photo/formats/file_bytes.hpp"
#include "photo/formats/format_table.hpp"
#include "photo/formats/tiff_walker.hpp"

namespace pelvor::photo {
namespace {

// Tags of IFD0 (orientation, model and the two directory pointers) and of the Exif IFD
// (DateTimeOriginal).
constexpr std::uint16_t kOrientation = 274, kModel = 272, kExifPointer = 34665, kGpsPointer = 34853;
constexpr std::uint16_t kDateTimeOriginal = 36867;
constexpr std::size_t kMaxValue = 64 * 1024;  // larger values are never ones we read

ByteOrder order_of(bool big_endian) { return big_endian ? ByteOrder::Big : ByteOrder::Little; }

}  // namespace

// A friend of ExifData, so it can fill the three private lists of fields.
struct ExifParser {
    // The fields of one IFD; the offsets of the Exif and GPS IFDs when asked for.
    static void read_fields(ByteSource& src, ByteOrder order, std::uint64_t at, ExifData::Fields& out,
                            std::uint32_t* exif_at, std::uint32_t* gps_at) {
        const auto ifd = read_ifd(src, order, at);
        // An IFD that read_ifd cannot read leaves `out` as it was.
        if (!ifd) return;
        for (const IfdEntry& e : ifd->entries) {
            // A pointer is taken only from a LONG or IFD entry, and only when the caller asks for
            // it; its 32-bit field is the directory's offset in the TIFF data.
            const bool pointer = e.type == TiffLong || e.type == TiffIfd;
            if (e.tag == kExifPointer && exif_at && pointer) *exif_at = e.field32;
            if (e.tag == kGpsPointer && gps_at && pointer) *gps_at = e.field32;
            // The pointer is noted before the value is read, so a pointer entry is followed even
            // when its own value is not kept. An entry whose value read_entry_value does not give
            // (it is passed kMaxValue as its limit) is left out.
            auto value = read_entry_value(src, e, kMaxValue);
            if (!value) continue;
            ExifField f;
            f.type = e.type;
            f.count = e.count;
            f.big_endian = order == ByteOrder::Big;
            f.value = std::move(*value);
            // Entries keep the IFD's order and a repeated tag is stored twice; find answers the
            // first.
            out.emplace_back(e.tag, std::move(f));
        }
    }

    static std::optional<ExifData> parse(ByteSource& src) {
        const auto header = read_tiff_header(src);
        // Refused unless the header reads, names TIFF's 42 and leaves room for the first IFD's
        // two-byte entry count.
        if (!header || header->magic != 42 || !src.has(header->first_ifd, 2)) return std::nullopt;
        ExifData d;
        std::uint32_t exif_at = 0, gps_at = 0;
        read_fields(src, header->order, header->first_ifd, d.ifd0_, &exif_at, &gps_at);
        // An offset of 0 means no pointer was found. The Exif and GPS directories are followed
        // only from IFD0, never from each other.
        if (exif_at) read_fields(src, header->order, exif_at, d.exif_, nullptr, nullptr);
        if (gps_at) read_fields(src, header->order, gps_at, d.gps_, nullptr, nullptr);
        return d;
    }
};

namespace {

std::optional<ExifData> parse_range(ByteSource& s, const std::optional<ByteRange>& range) {
    if (!range) return std::nullopt;
    SliceSource tiff(s, range->at, range->size);
    return ExifParser::parse(tiff);
}

// The EXIF data inside the container the leading bytes name. A container that does not keep
// the block as one run of bytes gives it from the whole file: `whole` answers the file's bytes
// (from memory, or by reading the file).
template <typename Whole>
std::optional<ExifData> from_container(ByteSource& s, Whole&& whole) {
    // Sniffing looks at no more than kSniffBytes leading bytes, and fewer than 8 bytes never name
    // a format.
    const auto head = s.view(0, std::min<std::uint64_t>(kSniffBytes, s.size()));
    if (!head || head->size() < 8) return std::nullopt;
    const PhotoFormat* format = sniff_format(*head);
    if (!format) return std::nullopt;
    const FormatCodec& codec = *format->codec;
    // A codec that can name the block's byte range is used first, so the whole file is not asked
    // for.
    if (codec.exif_range) return parse_range(s, codec.exif_range(s));
    if (!codec.exif_block) return std::nullopt;
    // `whole` runs only here, so a file on disk is read whole only for a codec without exif_range.
    const auto file = whole();
    if (!file) return std::nullopt;
    const auto block = codec.exif_block(*file);
    if (!block) return std::nullopt;
    return parse_exif(*block);
}

// A tab byte (9) becomes \x09 and byte 200 becomes \xc8, each nibble one lowercase hex digit; a
// quote or a backslash gets a backslash before it.
std::string quoted(const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7e) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}

// Space and the ASCII controls from tab to carriage return; the other control bytes do not count.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Quotes go before spaces, and each strip removes a whole run at either end. A quoted "Cam " loses
// its quotes first and then its trailing space, giving Cam.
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

// A linear scan that answers the first field with the tag, or null.
const ExifField* ExifData::find(const Fields& fields, std::uint16_t tag) {
    for (const auto& [t, f] : fields) {
        if (t == tag) return &f;
    }
    return nullptr;
}

std::optional<std::uint32_t> ExifField::integer(std::size_t i) const {
    if (i >= count) return std::nullopt;
    // Numbers are 1, 2 or 4 bytes wide by type and are read in the byte order the field was stored
    // in. Any other type, RATIONAL included, gives none.
    switch (type) {
        case TiffByte:
            return value[i];
        case TiffShort:
            return load16(value.data() + 2 * i, order_of(big_endian));
        case TiffLong:
            return load32(value.data() + 4 * i, order_of(big_endian));
        default:
            return std::nullopt;
    }
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ExifField::rational(std::size_t i) const {
    if (type != TiffRational || i >= count) return std::nullopt;
    // Each RATIONAL takes 8 bytes, numerator then denominator; neither is checked for zero here.
    return std::pair{load32(value.data() + 8 * i, order_of(big_endian)),
                     load32(value.data() + 8 * i + 4, order_of(big_endian))};
}

std::optional<std::vector<std::string>> ExifField::ascii() const {
    if (type != TiffAscii) return std::nullopt;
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
    // The bytes A B 0 0 give {"AB", ""}. A last string without its NUL is still kept, but a final
    // NUL adds no empty string.
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

std::optional<ExifData> parse_exif(std::span<const std::uint8_t> tiff) {
    MemorySource s(tiff);
    return ExifParser::parse(s);
}

std::optional<ExifData> read_exif(std::span<const std::uint8_t> file) {
    MemorySource s(file);
    // The bytes are already whole, so the fallback for whole files just hands them over.
    return from_container(s, [&] { return std::optional(file); });
}

std::optional<ExifData> read_exif(const std::filesystem::path& file) {
    FileSource s(file);
    if (!s.ok()) return std::nullopt;
    // The file is read again whole only when the codec needs its block from the whole file.
    return from_container(s, [&]() -> std::optional<std::vector<std::uint8_t>> {
        auto bytes = read_file_bytes(file);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    });
}

std::optional<ExifData> read_exif(ByteSource& file) {
    return from_container(file, [&]() -> std::optional<std::vector<std::uint8_t>> {
        // The source's bytes are copied whole into a new vector.
        const auto whole = file.view(0, static_cast<std::size_t>(file.size()));
        if (!whole) return std::nullopt;
        return std::vector<std::uint8_t>(whole->begin(), whole->end());
    });
}

std::uint16_t exif_orientation(const ExifData& exif) {
    const ExifField* f = exif.primary(kOrientation);
    // A missing, unreadable or non-integer orientation reads as 1.
    if (!f) return 1;
    const auto v = f->integer(0);
    // A LONG keeps only its low 16 bits, so 65542 reads as 6.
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
    // Only the first string is looked at. One shorter than the 19 characters of "2021:03:04
    // 05:06:07" is refused.
    if (s.size() < 19) return std::nullopt;
    return parse_date_time(std::string_view(s).substr(0, 19), ':');
}

// A missing EXIF block and a missing or malformed date both give `fallback`.
std::int64_t exif_date_taken(const std::filesystem::path& file, std::int64_t fallback) {
    const auto exif = read_exif(file);
    if (!exif) return fallback;
    return exif_date_time_original(*exif).value_or(fallback);
}

std::optional<double> read_gps_coordinate(const ExifData& exif, std::uint16_t value_tag,
                                          std::uint16_t ref_tag, char negative) {
    const ExifField* f = exif.gps(value_tag);
    // The type is RATIONAL and there are at least three values, so each of the rational reads
    // below finds a value.
    if (!f || f->type != TiffRational || f->count < 3) return std::nullopt;
    double part[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [num, den] = *f->rational(i);
        // A zero denominator gives infinity, or NaN for 0/0; the finite check below refuses
        // either.
        part[i] = static_cast<double>(num) / static_cast<double>(den);
    }
    // 51/1, 30/1 and 36/1 give 51 + 0.5 + 0.01 = 51.51 degrees.
    const double x = (part[0] + part[1] / 60.0) + part[2] / 3600.0;
    if (!std::isfinite(x)) return std::nullopt;
    const ExifField* ref = exif.gps(ref_tag);
    // Without a reference field the coordinate stays positive.
    if (!ref) return x;
    // The reference counts only as the one capital letter itself: "s", "S " or "SW" do not.
    const auto strings = ref->ascii();
    const bool letter =
        strings && strings->size() == 1 && (*strings)[0].size() == 1 && (*strings)[0][0] == negative;
    return letter ? -x : x;
}

std::optional<std::string> exif_camera_model(const ExifData& exif) {
    const ExifField* f = exif.primary(kModel);
    if (!f) return std::nullopt;
    const auto strings = f->ascii();
    if (!strings) return std::nullopt;
    // The strings are joined and quoted, then stripped of the quotes and spaces at both ends. An
    // empty model becomes "" and then the empty text, so the answer is none.
    std::string text = trim(exif_display_text(*strings), true);
    if (text.empty()) return std::nullopt;
    return text;
}

// {"A", "B"} gives "A", "B", with each string in its own quotes.
std::string exif_display_text(const std::vector<std::string>& strings) {
    std::string out;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i) out += ", ";
        out += quoted(strings[i]);
    }
    return out;
}

}  // namespace pelvor::photo
