/*
 * Serves the web view's two custom schemes and the address checks they rely on. app requests are
 * decoded and looked up in the embedded page files, then answered from memory with the content
 * security policy attached. asset requests decode an absolute path and stream the regular file it
 * names, with a type taken from its extension. Both schemes are registered as secure and
 * CORS-enabled, and both answer any failure with a not-found error.
 */
#include "webview/schemes.hpp"

#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <utility>

#include "config/app_config.hpp"
#include "photo/formats/format_table.hpp"
#include "webview/gobject_ptr.hpp"

namespace pelvor::webview {
namespace {

// Returns -1 for anything that is not a hex digit, which percent_decode treats as malformed.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void finish_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Answers with `stream` of `size` bytes (-1 when unknown), its type and one more header.
void finish_with(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, const std::string& type,
                 const char* header, const std::string& value) {
    // The response carries the stream, the size and the headers; the local handle is released on
    // return.
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, size));
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, header, value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto& files = *static_cast<const config::PageFiles*>(data);
    const char* raw = webkit_uri_scheme_request_get_path(request);
    auto path = percent_decode(raw ? raw : "/");
    auto served = path ? config::serve_page_path(files, *path) : std::nullopt;
    // A malformed path and an unknown path both end here.
    if (!served) return finish_not_found(request);
    // Taken before the bytes are moved out of served.
    auto size = static_cast<gint64>(served->bytes.size());
    // The bytes move into the GBytes without a copy.
    auto* owned = new std::string(std::move(served->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The stream keeps its own reference to the bytes, so this one is dropped at once.
    g_bytes_unref(bytes);
    finish_with(request, stream.get(), size, std::string(served->content_type), "Content-Security-Policy",
                std::string(config::kContentSecurityPolicy));
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    auto file = asset_file_for(raw ? raw : "");
    if (!file) return finish_not_found(request);
    GObjectPtr<GFile> gfile(g_file_new_for_path(file->c_str()));
    GError* error = nullptr;
    GObjectPtr<GFileInputStream> stream(g_file_read(gfile.get(), nullptr, &error));
    // Any open failure, a missing file or no permission, is answered as not found.
    if (!stream) {
        g_error_free(error);
        return finish_not_found(request);
    }
    // The size of what was opened, not of what the path named a moment before.
    GObjectPtr<GFileInfo> info(
        g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr));
    // -1 tells WebKit the size is unknown.
    gint64 size = info ? g_file_info_get_size(info.get()) : -1;
    // The page's own origin may also read the bytes, not only show them.
    finish_with(request, G_INPUT_STREAM(stream.get()), size, std::string(asset_content_type(*file)),
                "Access-Control-Allow-Origin", std::string(kPageOrigin));
}

}  // namespace

bool is_page_address(std::string_view uri) {
    if (!uri.starts_with(kPageOrigin)) return false;
    auto rest = uri.substr(kPageOrigin.size());
    return rest.empty() || rest.front() == '/';
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' with fewer than two characters after it, as in a trailing "%4", is malformed.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
        // "%41" gives 'A'; "%00" is refused, so a decoded path never holds a NUL.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::optional<std::filesystem::path> asset_file_for(std::string_view url_path) {
    if (!url_path.starts_with('/')) return std::nullopt;
    // "/%2Fhome%2Fa.jpg" decodes to "/home/a.jpg"; "/home/a.jpg" decodes to "home/a.jpg", which is
    // not absolute and is refused.
    auto decoded = percent_decode(url_path.substr(1));
    if (!decoded || !decoded->starts_with('/')) return std::nullopt;
    struct stat st {};
    // stat follows links, so a link to a regular file passes and a folder does not.
    if (::stat(decoded->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return std::filesystem::path(*decoded);
}

std::string_view asset_content_type(const std::filesystem::path& file) {
    // Lowercased, so "IMG.JPG" is looked up as "jpg".
    std::string ext = file.extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // SVG is the one type served here that is not a photo format.
    if (ext == ".svg") return "image/svg+xml";
    const std::string_view mime =
        ext.empty() ? std::string_view{} : photo::mime_type_for_extension(ext.substr(1));
    return mime.empty() ? "application/octet-stream" : mime;
}

void register_schemes(WebKitWebContext* context, const config::PageFiles& files) {
    // The pointer to files is kept without a copy, which is why they must outlive the context.
    webkit_web_context_register_uri_scheme(context, "app", serve_page, const_cast<config::PageFiles*>(&files),
                                           nullptr);
    webkit_web_context_register_uri_scheme(context, "asset", serve_asset, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {"app", "asset"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
}

}  // namespace pelvor::webview
