#include "photo/formats/reader.hpp"

#include <string_view>

#include "photo/formats/byte_source.hpp"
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

// Reads the file whole (into `memory` when it has room) and answers what `decode` makes of its
// bytes, counted in the picture budget with the picture the decoder claims (HeldFileBytes); none
// when the file cannot be read, when `stop` turns true while it is read, or when its bytes could
// never be counted beside its picture. `decode` may keep the bytes in what it answers;
// `file_claim` then receives what counts them, to be held as long as they are. A picture that
// found no room beside bytes claimed before the read is decoded again, from the file read again
// once both have room at once. The file is opened once: every read of it stops at the size it had
// then, which is what its bytes are counted for.
template <typename Decode>
auto decode_held(const std::filesystem::path& path, FileBytes memory, Decode decode,
                 const std::atomic<bool>* stop, std::shared_ptr<const void>* file_claim = nullptr)
    -> std::optional<std::invoke_result_t<Decode&, FileBytes&>> {
    PictureBudget& budget = PictureBudget::shared();
    const auto file = open_photo_file(path);
    if (!file) return std::nullopt;
    std::optional<PictureBudget::Claim> counted;
    std::uint64_t ready = 0;
    if (file->size >= kClaimedBeforeRead) {
        // None for bytes beyond the whole budget: such a file is not read at all.
        auto claim = budget.claim(file->size);
        if (!claim) return std::nullopt;
        counted.emplace(std::move(*claim));
    }
    for (bool again = false;; again = true) {
        std::uint64_t wanted = 0;
        {
            // Made before the bytes, so that what counts them goes back only once they are freed.
            HeldFileBytes hold(file->size, std::move(counted), ready, !again);
            counted.reset();
            auto bytes = read_file_bytes(*file, std::move(memory), stop);
            if (!bytes) return std::nullopt;
            auto made = decode(*bytes);
            wanted = hold.wanted();
            if (!wanted) {
                if (file_claim) *file_claim = hold.take_claim();
                return made;
            }
        }
        // Nothing is held now: wait for both at once, unless they could never be had together.
        if (wanted > budget.capacity() || file->size > budget.capacity() - wanted) return std::nullopt;
        auto both = budget.claim(wanted + file->size);
        if (!both) return std::nullopt;
        counted.emplace(std::move(*both));
        ready = wanted;
        memory = FileBytes();
    }
}

// A picture as its file stores it, with the EXIF orientation that stands it upright (1 for none).
struct Stored {
    Picture picture;
    std::uint16_t turn = 1;

    Picture upright() && { return apply_orientation(std::move(picture), turn); }
};

// The container's own rotation and mirror are applied by libheif when the file has them,
// otherwise the EXIF orientation is the turn: never both, as both describe the same turn.
std::optional<Stored> heic_as_stored(const std::filesystem::path& path,
                                     const std::atomic<bool>* stop = nullptr) {
    auto stored = decode_held(
        path, FileBytes(),
        [](FileBytes& bytes) -> std::optional<Stored> {
            auto picture = decode_heif(bytes);
            if (!picture) return std::nullopt;
            if (heif_container_turns(bytes)) return Stored{std::move(*picture)};
            const auto exif = read_exif(bytes);
            return Stored{std::move(*picture), exif ? exif_orientation(*exif) : std::uint16_t{1}};
        },
        stop);
    return stored ? std::move(*stored) : std::nullopt;
}

// A file's bytes decoded by its codec, with their own EXIF orientation.
std::optional<Stored> bytes_as_stored(const FormatCodec& codec, std::span<const std::uint8_t> bytes) {
    auto picture = codec.decode(bytes);
    if (!picture) return std::nullopt;
    // The EXIF data comes from the bytes already read rather than a second open of the file.
    const auto exif = read_exif(bytes);
    return Stored{std::move(*picture), exif ? exif_orientation(*exif) : std::uint16_t{1}};
}

std::optional<Stored> other_as_stored(const std::filesystem::path& path,
                                      const std::atomic<bool>* stop = nullptr) {
    const PhotoFormat* format = format_for_path(path);
    if (!format || format->kind != PhotoKind::Other) return std::nullopt;
    const FormatCodec& codec = *format->codec;
    if (codec.decode_file) {
        auto picture = codec.decode_file(path);
        if (!picture) return std::nullopt;
        return Stored{std::move(*picture), read_exif_orientation(path)};
    }
    if (!codec.decode) return std::nullopt;
    auto stored = decode_held(
        path, FileBytes(), [&](FileBytes& bytes) { return bytes_as_stored(codec, bytes); }, stop);
    return stored ? std::move(*stored) : std::nullopt;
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
        auto picture = decode_held(
            path, FileBytes(), [&](FileBytes& bytes) { return codec.decode(bytes); }, nullptr);
        if (!picture) return std::unexpected(std::string());
        return std::move(*picture);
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
    return UprightRows{nullptr, std::move(file), std::move(*rows),
                       turns(orientation) ? orientation : std::uint16_t{1}};
}

}  // namespace

PhotoRead read_upright_photo(const std::filesystem::path& path, const std::atomic<bool>* stop, bool as_rows,
                             FileBytes* memory) {
    PhotoRead out;
    // A read whose rows keep the file's bytes keeps what counts them with them.
    const auto read_held = [&](auto decode) {
        std::shared_ptr<const void> file_claim;
        auto made = decode_held(path, memory ? std::move(*memory) : FileBytes(), decode, stop, &file_claim);
        if (!made) return false;
        out = std::move(*made);
        if (out.rows) out.rows->file_claim = std::move(file_claim);
        return true;
    };
    const PhotoFormat* format = format_for_path(path);
    const PhotoKind kind = format ? format->kind : PhotoKind::Other;
    if (kind == PhotoKind::Raw) {
        out.kind = PhotoKind::Raw;
        read_held([&](FileBytes& bytes) {
            PhotoRead raw;
            raw.kind = PhotoKind::Raw;
            raw.raw = read_tiff_metadata(bytes);
            if (as_rows) {
                const auto start = find_embedded_preview(bytes, stop);
                if (!start) return raw;
                auto rows = open_rows(std::move(bytes), *start, stop, raw.raw->orientation.value_or(1));
                if (rows) {
                    raw.rows = std::move(*rows);
                    return raw;
                }
                bytes = std::move(rows.error());
            }
            if (auto picture = decode_raw_upright(bytes, *raw.raw, stop)) raw.picture = std::move(*picture);
            return raw;
        });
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
        take(heic_as_stored(path, stop));
        return out;
    }
    if (as_rows && format && format->container == Container::Jpeg) {
        // Read from the file as its rows are decoded, never held whole.
        auto opened = open_photo_file(path);
        if (!opened) return out;
        FileSource source(std::move(*opened));
        const auto exif = read_exif(source);
        const std::uint16_t orientation = exif ? exif_orientation(*exif) : 1;
        auto rows = JpegRows::open(std::move(source).release_file(), stop, turns(orientation));
        if (rows) {
            out.rows = UprightRows{nullptr, FileBytes(), std::move(*rows),
                                   turns(orientation) ? orientation : std::uint16_t{1}};
            return out;
        }
        if (auto picture = decode_jpeg_file(path, stop)) {
            out.turn = turns(orientation) ? orientation : std::uint16_t{1};
            out.picture = std::move(*picture);
        }
        return out;
    }
    take(other_as_stored(path, stop));
    return out;
}

}  // namespace pelvor::photo
