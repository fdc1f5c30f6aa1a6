/*
 * Looks up the page's files by exact key in a key-sorted table of Brotli streams, decompressing
 * the match into a new string on each call. It also maps a request path onto the first existing
 * key from a fixed list of fallbacks, with the content type taken from that key's last extension
 * alone.
 */
#include "config/page_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace pelvor::config {

PageFiles::PageFiles(std::span<const PageFile> table, std::span<const std::string_view> global_script_hashes)
    : table_(table), global_hashes_(global_script_hashes) {}

PageFiles PageFiles::embedded() { return PageFiles(embedded_page_table(), embedded_script_hashes()); }

std::optional<std::string> PageFiles::get(std::string_view key) const {
    // Binary search by key: a table that is not sorted by key can miss entries that are present.
    auto it = std::ranges::lower_bound(table_, key, {}, &PageFile::key);
    if (it == table_.end() || it->key != key) return std::nullopt;
    std::string plain(it->plain_size, '\0');
    std::size_t decoded = plain.size();
    auto result =
        BrotliDecoderDecompress(it->stored.size(), reinterpret_cast<const std::uint8_t*>(it->stored.data()),
                                &decoded, reinterpret_cast<std::uint8_t*>(plain.data()));
    // The buffer is exactly plain_size long, so a stream that decodes to more or fewer bytes than
    // recorded is refused rather than cut short or padded.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->plain_size) return std::nullopt;
    return plain;
}

// The HTML key is ignored, so every page gets the same global list.
std::vector<std::string> PageFiles::script_hashes(std::string_view) const {
    return {global_hashes_.begin(), global_hashes_.end()};
}

std::string_view content_type_of(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".json", "application/json"},
        {".txt", "text/plain"},
    }};
    auto slash = key.rfind('/');
    auto dot = key.rfind('.');
    // The dot must come after the last slash, so "/v1.2/app" has no extension and gets the default
    // type.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        auto ext = key.substr(dot);
        for (auto [e, type] : kTypes)
            if (e == ext) return type;
    }
    return "application/octet-stream";
}

std::optional<ServedFile> serve_page_path(const PageFiles& files, std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    std::string key = "/" + std::string(path);
    std::string trimmed = key;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.pop_back();
    // For path "docs/" the candidates are "/docs/", "/docs/.html", "/docs/index.html" and
    // "/index.html". For an empty path the third and fourth are both "/index.html".
    const std::string candidates[] = {key, key + ".html", (trimmed == "/" ? "" : trimmed) + "/index.html",
                                      "/index.html"};
    for (const auto& candidate : candidates) {
        if (auto bytes = files.get(candidate))
            return ServedFile{candidate, std::move(*bytes), content_type_of(candidate)};
    }
    return std::nullopt;
}

}  // namespace pelvor::config
