// What a file is, by its leading bytes (never its name): the one place that knows every
// format's signature.
#pragma once

#include <cstdint>
#include <span>

namespace pelvor::photo {

enum class Container : std::uint8_t { Unknown, Jpeg, Png, Gif, Bmp, Tiff, WebP, Heif };

// Bytes needed to tell every kind apart; fewer may be given (a short file).
inline constexpr std::size_t kSniffBytes = 12;

// JPEG (FF D8), PNG, GIF87a/89a, BMP ("BM"), TIFF (II*\0 or MM\0*), WebP (RIFF....WEBP) and the
// HEIF family (ISO base media, "ftyp" at offset 4).
Container sniff(std::span<const std::uint8_t> head);

}  // namespace pelvor::photo
