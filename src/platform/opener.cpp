/*
 * Opens an address by running xdg-open, searched for on PATH only, with the address as its one
 * argument. It either does not wait at all, or waits a bounded time for the exit status.
 */
#include "platform/opener.hpp"

#include "platform/spawn.hpp"

namespace pelvor::platform {

std::expected<void, std::string> open_url(std::string_view url) {
    auto opener = find_on_path("xdg-open");
    if (!opener) return std::unexpected("no program to open addresses: " + opener.error());
    return spawn_detached(*opener, {std::string(url)});
}

std::expected<void, std::string> open_url_waiting(std::string_view url, std::chrono::milliseconds wait) {
    auto opener = find_on_path("xdg-open");
    if (!opener) return std::unexpected("no program to open addresses: " + opener.error());
    auto ended = spawn_and_wait(*opener, {std::string(url)}, wait);
    if (!ended) return std::unexpected(std::move(ended.error()));
    // No status means xdg-open was still running at the deadline, or no waiting thread could
    // start; both count as success.
    if (*ended && **ended != 0)
        return std::unexpected("xdg-open could not open the address (exit status " + std::to_string(**ended) +
                               ")");
    return {};
}

}  // namespace pelvor::platform
