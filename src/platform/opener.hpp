// Opening an address with the desktop's default handler.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pelvor::platform {

// Hands url to xdg-open (found on PATH) as its one argument and does not wait for it.
// Errors: the start failure's text.
std::expected<void, std::string> open_url(std::string_view url);

}  // namespace pelvor::platform
