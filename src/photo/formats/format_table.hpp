// photo/formats/ holds one codec file per format and the format table: the one list of the
// photo formats this program knows, with each one's container, extensions, MIME types and codec
// (its signature, header probe, EXIF locator and decoder). The sniffer, the header probe, the
// EXIF reader, the size reader, the photo reader, the scan's extension filter and the asset
// scheme all read the table and know no format of their own.
//
// Adding a format: write its codec file here, ending in its `FormatCodec`; add one row for it to
// the table in format_table.cpp (with the codec's declaration beside it); link its library in
// src/photo/CMakeLists.txt (and in the test and fuzz builds that decode with it). A format in a
// container of a new kind also names that kind in `Container`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "photo/formats/decoders.hpp"
#include "photo/formats/probes.hpp"

namespace pelvor::photo {

// What a file is by its leading bytes (never its name).
enum class Container : std::uint8_t { Unknown, Jpeg, Png, Gif, Bmp, Tiff, WebP, Heif };

// Bytes needed to tell every container apart; fewer may be given (a short file).
inline constexpr std::size_t kSniffBytes = 12;

// How the photo reader takes a format's files: RAW files through their largest embedded JPEG,
// the HEIF family through libheif with the container's own turn, every other through its
// codec's decoder and the EXIF orientation.
enum class PhotoKind : std::uint8_t { Raw, Heif, Other };

// What a codec file provides; a part it leaves out is null. Every part takes outside bytes and
// answers none (or the library's error text) for what it cannot read.
struct FormatCodec {
    // True when the leading bytes (up to kSniffBytes) carry the container's signature.
    bool (*sniff)(std::span<const std::uint8_t> head) = nullptr;
    // The size the header declares, as stored (no orientation applied).
    std::optional<PixelSize> (*header_size)(ByteSource& source) = nullptr;
    // Where the EXIF block's TIFF structure lies in the file.
    std::optional<ByteRange> (*exif_range)(ByteSource& source) = nullptr;
    // The same block, for a container that does not keep it as one run of bytes: read from the
    // whole file.
    std::optional<std::vector<std::uint8_t>> (*exif_block)(std::span<const std::uint8_t> file) = nullptr;
    // The picture, samples as stored and not turned: from the file's bytes, or from the file
    // itself for a library that reads files.
    Decoded (*decode)(Bytes file) = nullptr;
    Decoded (*decode_file)(const std::filesystem::path& file) = nullptr;
};

// One file name extension (lower case, without the dot) and the MIME type its files are served
// under; an empty type serves them as plain bytes.
struct FileType {
    std::string_view extension;
    std::string_view mime;
};

struct PhotoFormat {
    std::string_view name;
    Container container;  // what its files sniff as
    PhotoKind kind;
    std::span<const FileType> types;
    const FormatCodec* codec;
};

// Every format, in the order sniffing tries their signatures.
std::span<const PhotoFormat> photo_formats();

// The format an extension (without the dot, ASCII letters in any case) names; none for any
// other extension, invalid UTF-8 included.
const PhotoFormat* format_for_extension(std::string_view extension);
// The same for a path's file name; none without an extension.
const PhotoFormat* format_for_path(const std::filesystem::path& path);
// The MIME type of the extension's files; empty when none is known.
std::string_view mime_type_for_extension(std::string_view extension);

// The format whose signature the leading bytes carry (the first in table order); none for an
// unknown one. Formats sharing a container are found through the first of them.
const PhotoFormat* sniff_format(std::span<const std::uint8_t> head);
Container sniff(std::span<const std::uint8_t> head);

// True when `head` holds `signature` at `offset`: the signature test codec files use.
inline bool has_signature(std::span<const std::uint8_t> head, std::size_t offset,
                          std::string_view signature) {
    return head.size() >= offset + signature.size() &&
           std::memcmp(head.data() + offset, signature.data(), signature.size()) == 0;
}

}  // namespace pelvor::photo
