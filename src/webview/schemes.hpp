// The two URL schemes of the web view: app://localhost/ serves the embedded page files, and
// asset://localhost/ followed by an encoded absolute path serves one local file (photos,
// thumbnails and previews).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/page_files.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace pelvor::webview {

inline constexpr std::string_view kPageOrigin = "app://localhost";

// Whether a navigation stays on the page's own origin.
bool is_page_address(std::string_view uri);

// Decodes %XX escapes; nothing for a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

// The file an asset URL's path names: exactly one leading "/" is dropped, the rest is decoded
// and must be an absolute path of a regular file (links followed).
std::optional<std::filesystem::path> asset_file_for(std::string_view url_path);
// By extension, for the image and video types the page shows; else application/octet-stream.
std::string_view asset_content_type(const std::filesystem::path& file);

// `files` must outlive the context.
void register_schemes(WebKitWebContext* context, const config::PageFiles& files);

}  // namespace pelvor::webview
