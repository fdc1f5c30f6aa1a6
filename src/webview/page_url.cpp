/*
 * Decides whether the page may have an address opened outside the window, and only then hands it
 * to the platform opener. The test rejects control characters and spaces, checks that the scheme
 * is well formed and compares it case-insensitively.
 */
#include "webview/page_url.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/opener.hpp"

namespace pelvor::webview {

bool is_openable_url(std::string_view url) {
    // Nothing that a command line or a terminal could read as more than one address.
    if (std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) return false;
    auto colon = url.find(':');
    // A colon at position 0 means an empty scheme.
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string scheme;
    for (unsigned char c : url.substr(0, colon)) {
        // Only letters, digits, '+', '-' and '.' pass; lowercasing lets "HTTPS" match "https".
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
        scheme += static_cast<char>(std::tolower(c));
    }
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    auto rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https")
        return rest.starts_with("//") && rest.size() > 2 && rest[2] != '/';
    // "mailto:" alone fails; any other scheme fails.
    return (scheme == "mailto" || scheme == "tel") && !rest.empty();
}

std::expected<void, std::string> open_page_url(std::string_view url) {
    if (!is_openable_url(url)) return std::unexpected("not allowed to open " + std::string(url));
    return platform::open_url(url);
}

}  // namespace pelvor::webview
