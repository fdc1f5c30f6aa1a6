// The version text and the review prompt's link.
#include "config/app_config.hpp"
#include "platform/opener.hpp"
#include "shell/commands.hpp"

namespace pelvor::shell {

CommandResult app_version_command() { return json(config::app_version()); }

CommandResult open_review_command(std::chrono::milliseconds wait) {
    // A store install does not exist on this platform: the review web page is always the place.
    if (auto opened = platform::open_url_waiting(config::kReviewUrl, wait); !opened)
        return std::unexpected(opened.error());
    return json("trustpilot");
}

}  // namespace pelvor::shell
