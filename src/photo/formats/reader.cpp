#include "photo/formats/reader.hpp"

#include <string_view>

#include "photo/formats/decoders.hpp"
#include "photo/formats/exif.hpp"
#include "photo/formats/file_bytes.hpp"
#include "photo/formats/heif.hpp"
#include "platform/path_text.hpp"

namespace pelvor::photo {

std::optional<std::string> lowercase_extension(const std::filesystem::path& path) {
    auto ext = platform::extension(path.native());
    if (!ext || !platform::is_valid_utf8(*ext)) return std::nullopt;
    for (char& c : *ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

bool is_raw_path(const std::filesystem::path& path) {
    const PhotoFormat* format = format_for_path(path);
    return format && format->kind == PhotoKind::Raw;
}

bool is_heic_path(const std::filesystem::path& path) {
    const PhotoFormat* format = format_for_path(path);
    return format && format->kind == PhotoKind::Heif;
}

bool is_decoded_path(const std::filesystem::path& path) {
    const PhotoFormat* format = format_for_path(path);
    return format &&
           (format->kind != PhotoKind::Other || format->codec->decode || format->codec->decode_file);
}

Picture apply_orientation(Picture p, std::uint16_t orientation) {
    auto turned = [&]() -> std::optional<Picture> {
        switch (orientation) {
            case 2:
                return flip_horizontal(p);
            case 3:
                return rotate180(p);
            case 4:
                return flip_vertical(p);
            case 5:
                return flip_horizontal(rotate90(p));
            case 6:
                return rotate90(p);
            case 7:
                return flip_horizontal(rotate270(p));
            case 8:
                return rotate270(p);
            default:
                return std::nullopt;
        }
    }();
    if (!turned) return p;
    // The turned picture stands in for the decoded one, memory claim included.
    Picture out = std::move(*turned);
    out.claim = std::move(p.claim);
    return out;
}

std::expected<Picture, std::string> decode_raw_upright(std::span<const std::uint8_t> file,
                                                       const RawMetadata& meta,
                                                       const std::atomic<bool>* stop) {
    const auto start = find_embedded_preview(file, stop);
    if (!start) return std::unexpected(std::string("no embedded rendition"));
    auto picture = decode_jpeg(file.subspan(*start), stop);
    if (!picture) return picture;
    return apply_orientation(std::move(*picture), meta.orientation.value_or(1));
}

namespace {

// A picture as its file stores it, with the EXIF orientation that stands it upright (1 for none).
struct Stored {
    Picture picture;
    std::uint16_t turn = 1;

    Picture upright() && { return apply_orientation(std::move(picture), turn); }
};

// The container's own rotation and mirror are applied by libheif when the file has them,
// otherwise the EXIF orientation is the turn: never both, as both describe the same turn.
std::optional<Stored> heic_as_stored(const std::filesystem::path& path) {
    const auto bytes = read_file_bytes(path);
    if (!bytes) return std::nullopt;
    auto picture = decode_heif(*bytes);
    if (!picture) return std::nullopt;
    if (heif_container_turns(*bytes)) return Stored{std::move(*picture)};
    const auto exif = read_exif(*bytes);
    return Stored{std::move(*picture), exif ? exif_orientation(*exif) : std::uint16_t{1}};
}

// A file's bytes decoded by its codec, with their own EXIF orientation.
std::optional<Stored> bytes_as_stored(const FormatCodec& codec, std::span<const std::uint8_t> bytes) {
    auto picture = codec.decode(bytes);
    if (!picture) return std::nullopt;
    // The EXIF data comes from the bytes already read rather than a second open of the file.
    const auto exif = read_exif(bytes);
    return Stored{std::move(*picture), exif ? exif_orientation(*exif) : std::uint16_t{1}};
}

std::optional<Stored> other_as_stored(const std::filesystem::path& path) {
    const PhotoFormat* format = format_for_path(path);
    if (!format || format->kind != PhotoKind::Other) return std::nullopt;
    const FormatCodec& codec = *format->codec;
    if (codec.decode_file) {
        auto picture = codec.decode_file(path);
        if (!picture) return std::nullopt;
        return Stored{std::move(*picture), read_exif_orientation(path)};
    }
    if (!codec.decode) return std::nullopt;
    const auto bytes = read_file_bytes(path);
    if (!bytes) return std::nullopt;
    return bytes_as_stored(codec, *bytes);
}

}  // namespace

std::optional<Picture> read_upright_heic(const std::filesystem::path& path) {
    auto stored = heic_as_stored(path);
    if (!stored) return std::nullopt;
    return std::move(*stored).upright();
}

std::optional<Picture> read_upright_other(const std::filesystem::path& path) {
    auto stored = other_as_stored(path);
    if (!stored) return std::nullopt;
    return std::move(*stored).upright();
}

std::optional<Picture> read_upright_bytes(std::string_view extension, std::span<const std::uint8_t> bytes) {
    const PhotoFormat* format = format_for_extension(extension);
    if (!format || format->kind != PhotoKind::Other || !format->codec->decode) return std::nullopt;
    auto stored = bytes_as_stored(*format->codec, bytes);
    if (!stored) return std::nullopt;
    return std::move(*stored).upright();
}

std::optional<Picture> decode_as_stored(const std::filesystem::path& path) {
    const PhotoFormat* format = format_for_path(path);
    if (!format || format->kind == PhotoKind::Raw) return std::nullopt;
    const FormatCodec& codec = *format->codec;
    auto picture = [&]() -> Decoded {
        if (codec.decode_file) return codec.decode_file(path);
        if (!codec.decode) return std::unexpected(std::string());
        const auto bytes = read_file_bytes(path);
        if (!bytes) return std::unexpected(bytes.error());
        return codec.decode(*bytes);
    }();
    if (!picture) return std::nullopt;
    return std::move(*picture);
}

namespace {

bool turns(std::uint16_t orientation) { return orientation >= 2 && orientation <= 8; }

// The JPEG at `offset` in the file as rows, to be turned by `orientation`, when it opens;
// otherwise the file comes back for the whole-picture decoder.
std::expected<UprightRows, FileBytes> open_rows(FileBytes file, std::size_t offset,
                                                const std::atomic<bool>* stop, std::uint16_t orientation) {
    // The rows read the bytes where the vector keeps them, which a move leaves in place. A turned
    // picture is held whole to be turned.
    auto rows = JpegRows::open(std::span(file).subspan(offset), stop, turns(orientation));
    if (!rows) return std::unexpected(std::move(file));
    return UprightRows{std::move(file), std::move(*rows),
                       turns(orientation) ? orientation : std::uint16_t{1}};
}

}  // namespace

PhotoRead read_upright_photo(const std::filesystem::path& path, const std::atomic<bool>* stop, bool as_rows,
                             FileBytes* memory) {
    PhotoRead out;
    const auto bytes_of = [&] { return read_file_bytes(path, memory ? std::move(*memory) : FileBytes()); };
    const PhotoFormat* format = format_for_path(path);
    const PhotoKind kind = format ? format->kind : PhotoKind::Other;
    if (kind == PhotoKind::Raw) {
        out.kind = PhotoKind::Raw;
        auto bytes = bytes_of();
        if (!bytes) return out;
        out.raw = read_tiff_metadata(*bytes);
        if (as_rows) {
            const auto start = find_embedded_preview(*bytes, stop);
            if (!start) return out;
            auto rows = open_rows(std::move(*bytes), *start, stop, out.raw->orientation.value_or(1));
            if (rows) {
                out.rows = std::move(*rows);
                return out;
            }
            bytes = std::move(rows.error());
        }
        if (auto picture = decode_raw_upright(*bytes, *out.raw, stop)) out.picture = std::move(*picture);
        return out;
    }
    // A stored picture and its turn, or the upright picture.
    const auto take = [&](std::optional<Stored> stored) {
        if (!stored) return;
        if (as_rows) {
            out.turn = turns(stored->turn) ? stored->turn : std::uint16_t{1};
            out.picture = std::move(stored->picture);
        } else {
            out.picture = std::move(*stored).upright();
        }
    };
    if (kind == PhotoKind::Heif) {
        out.kind = PhotoKind::Heif;
        take(heic_as_stored(path));
        return out;
    }
    if (as_rows && format && format->container == Container::Jpeg) {
        auto bytes = bytes_of();
        if (!bytes) return out;
        const auto exif = read_exif(*bytes);
        const std::uint16_t orientation = exif ? exif_orientation(*exif) : 1;
        // As the whole-picture decoder of these files, which a stop does not cut short.
        auto rows = open_rows(std::move(*bytes), 0, nullptr, orientation);
        if (rows) {
            out.rows = std::move(*rows);
            return out;
        }
        bytes = std::move(rows.error());
        if (auto picture = decode_jpeg(*bytes)) take(Stored{std::move(*picture), orientation});
        return out;
    }
    take(other_as_stored(path));
    return out;
}

}  // namespace pelvor::photo
