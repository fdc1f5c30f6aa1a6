// Opening an address with the desktop's default handler.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace pelvor::platform {

// Hands url to xdg-open (found on PATH) as its one argument and does not wait for it.
// Errors: the start failure's text.
std::expected<void, std::string> open_url(std::string_view url);
// As open_url, but waits up to `wait` for xdg-open to end: one that ends with a failure (it found
// nothing to open the address with) is an error; one still at work by then has handed the address
// on.
std::expected<void, std::string> open_url_waiting(std::string_view url, std::chrono::milliseconds wait);

}  // namespace pelvor::platform
