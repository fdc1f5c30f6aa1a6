#include "scan/filters.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "platform/path_text.hpp"

namespace pelvor::scan {
namespace {

std::string ascii_lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

constexpr std::array<std::string_view, 23> photo_extensions = {
    "jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "avif", "dng",
    "arw", "sr2", "srf", "cr2", "cr3", "nef", "nrw", "orf", "rw2", "raf", "pef"};

constexpr std::array<std::string_view, 6> bundle_endings = {
    ".photoslibrary", ".photolibrary", ".aplibrary", ".migratedaplibrary", ".lrdata", ".app"};

}  // namespace

bool is_supported_image(std::string_view path) {
    const auto ext = platform::extension(path);
    if (!ext || ext->empty() || !platform::is_valid_utf8(*ext)) return false;
    const auto lower = ascii_lower(*ext);
    return std::ranges::find(photo_extensions, lower) != photo_extensions.end();
}

bool is_photo_library_bundle(std::string_view path) {
    const auto name = platform::last_component(path);
    if (!name) return false;
    const auto lower = ascii_lower(platform::utf8_lossy(*name));
    return std::ranges::any_of(bundle_endings, [&](std::string_view e) { return lower.ends_with(e); });
}

}  // namespace pelvor::scan
