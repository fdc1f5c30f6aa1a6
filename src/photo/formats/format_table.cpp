#include "photo/formats/format_table.hpp"

#include <array>

#include "platform/path_text.hpp"

namespace pelvor::photo {

// Each codec file defines its codec.
extern const FormatCodec jpeg_codec;
extern const FormatCodec png_codec;
extern const FormatCodec gif_codec;
extern const FormatCodec bmp_codec;
extern const FormatCodec tiff_codec;
extern const FormatCodec webp_codec;
extern const FormatCodec heif_codec;

namespace {

// RAW files are told by their extension alone and read through their embedded JPEG; those in a
// TIFF structure (most kinds) sniff and probe as TIFF. AVIF files are listed, served and probed
// as the HEIF family, but not decoded.
constexpr FormatCodec kNoCodec{};

constexpr FileType kJpeg[] = {{"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}};
constexpr FileType kPng[] = {{"png", "image/png"}};
constexpr FileType kGif[] = {{"gif", "image/gif"}};
constexpr FileType kBmp[] = {{"bmp", "image/bmp"}};
constexpr FileType kTiff[] = {{"tif", "image/tiff"}, {"tiff", "image/tiff"}};
constexpr FileType kWebP[] = {{"webp", "image/webp"}};
constexpr FileType kHeif[] = {{"heic", "image/heic"}, {"heif", "image/heif"}};
constexpr FileType kAvif[] = {{"avif", "image/avif"}};
constexpr FileType kRaw[] = {{"dng", ""}, {"arw", ""}, {"sr2", ""}, {"srf", ""}, {"cr2", ""}, {"cr3", ""},
                             {"nef", ""}, {"nrw", ""}, {"orf", ""}, {"rw2", ""}, {"raf", ""}, {"pef", ""}};

// Sniffing tries the rows in this order: the signatures at the start of a file come before the
// HEIF family's, which stands at offset 4.
const PhotoFormat kFormats[] = {
    {"JPEG", Container::Jpeg, PhotoKind::Other, kJpeg, &jpeg_codec},
    {"PNG", Container::Png, PhotoKind::Other, kPng, &png_codec},
    {"GIF", Container::Gif, PhotoKind::Other, kGif, &gif_codec},
    {"BMP", Container::Bmp, PhotoKind::Other, kBmp, &bmp_codec},
    {"TIFF", Container::Tiff, PhotoKind::Other, kTiff, &tiff_codec},
    {"WebP", Container::WebP, PhotoKind::Other, kWebP, &webp_codec},
    {"HEIF", Container::Heif, PhotoKind::Heif, kHeif, &heif_codec},
    {"AVIF", Container::Heif, PhotoKind::Other, kAvif, &kNoCodec},
    {"RAW", Container::Tiff, PhotoKind::Raw, kRaw, &kNoCodec},
};

bool same_extension(std::string_view lower, std::string_view ext) {
    if (lower.size() != ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        const char c = ext[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) return false;
    }
    return true;
}

struct Found {
    const PhotoFormat* format = nullptr;
    const FileType* type = nullptr;
};

Found find(std::string_view extension) {
    for (const PhotoFormat& f : kFormats)
        for (const FileType& t : f.types)
            if (same_extension(t.extension, extension)) return {&f, &t};
    return {};
}

}  // namespace

std::span<const PhotoFormat> photo_formats() { return kFormats; }

const PhotoFormat* format_for_extension(std::string_view extension) { return find(extension).format; }

const PhotoFormat* format_for_path(const std::filesystem::path& path) {
    const auto ext = platform::extension(path.native());
    if (!ext || !platform::is_valid_utf8(*ext)) return nullptr;
    return format_for_extension(*ext);
}

std::string_view mime_type_for_extension(std::string_view extension) {
    const FileType* t = find(extension).type;
    return t ? t->mime : std::string_view{};
}

const PhotoFormat* sniff_format(std::span<const std::uint8_t> head) {
    for (const PhotoFormat& f : kFormats)
        if (f.codec->sniff && f.codec->sniff(head)) return &f;
    return nullptr;
}

Container sniff(std::span<const std::uint8_t> head) {
    const PhotoFormat* f = sniff_format(head);
    return f ? f->container : Container::Unknown;
}

}  // namespace pelvor::photo
