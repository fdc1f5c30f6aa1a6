/*
 * Judges by names alone whether a path is a photo, by an extension the format table knows, and
 * whether its last component ends with a photo-library or application bundle ending, compared in
 * ASCII lower case.
 */
#include "scan/filters.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "photo/formats/format_table.hpp"
#include "platform/path_text.hpp"

namespace pelvor::scan {
namespace {

std::string ascii_lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

constexpr std::array<std::string_view, 6> kBundleEndings = {
    ".photoslibrary", ".photolibrary", ".aplibrary", ".migratedaplibrary", ".lrdata", ".app"};

bool is_photo_extension(std::string_view ext) { return photo::format_for_extension(ext) != nullptr; }

}  // namespace

bool is_supported_image(std::string_view path) {
    // A bare file name (what a walk has in hand) is its own last component.
    if (path.find('/') == std::string_view::npos && path != "." && path != "..") {
        const auto dot = path.rfind('.');
        // dot != 0 keeps a name like ".jpg" from having an extension; "a.jpg" gives dot 1 and the
        // extension "jpg".
        return dot != std::string_view::npos && dot != 0 && is_photo_extension(path.substr(dot + 1));
    }
    const auto ext = platform::extension(path);
    return ext && is_photo_extension(*ext);
}

bool is_photo_library_bundle(std::string_view path) {
    const auto name = platform::last_component(path);
    if (!name) return false;
    // Lowering the lossy text lets "Photos.PhotosLibrary" match ".photoslibrary"; only ASCII
    // letters change.
    const auto lower = ascii_lower(platform::utf8_lossy(*name));
    return std::ranges::any_of(kBundleEndings, [&](std::string_view e) { return lower.ends_with(e); });
}

}  // namespace pelvor::scan
