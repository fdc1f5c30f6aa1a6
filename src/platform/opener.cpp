#include "platform/opener.hpp"

#include "platform/spawn.hpp"

namespace pelvor::platform {

std::expected<void, std::string> open_url(std::string_view url) {
    auto opener = find_on_path("xdg-open");
    if (!opener) return std::unexpected("no program to open addresses: " + opener.error());
    return spawn_detached(*opener, {std::string(url)});
}

}  // namespace pelvor::platform
