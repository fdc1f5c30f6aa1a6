// Opening a web or mail address for the page with the desktop's handler.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pelvor::webview {

// Only mailto, tel, http and https addresses may be opened (http and https with a host part).
bool is_openable_url(std::string_view url);

// Errors: "not allowed to open " and the address, or the opener's own error text.
std::expected<void, std::string> open_page_url(std::string_view url);

}  // namespace pelvor::webview
