// What the window does when the page's process ends without being asked to: it loads the page
// again, saying so in the address ("?reloaded=1"). The native side holds the review, so the page
// brings it back; after a second end within a minute the address says "?reloaded=2", and the
// page shows what happened without bringing the review back by itself, so that whatever ended the
// process cannot end it again and again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelvor::webview {

class PageWatch {
public:
    // The address to load after the page's process ended at `now_us` (monotonic microseconds).
    std::string reload_address(std::int64_t now_us);

private:
    std::optional<std::int64_t> last_end_us_;
};

}  // namespace pelvor::webview
