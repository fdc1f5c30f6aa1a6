// What the window does when the page's process ends without being asked to: it loads the page
// again, saying so in the address ("?reloaded=1"). The native side holds the review and the page
// keeps the user's choices in its session storage, so the page brings the review back as it was.
// After a second end within a minute the address says "?reloaded=2", and the page shows what
// happened without bringing the review back by itself. A third end within a minute, or an end
// before the page had loaded, stops the reloading: whatever ends the process would end it again
// and again. The window then says so and offers to try again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelvor::webview {

class PageWatch {
public:
    // A load of the page started, and finished.
    void page_loading();
    void page_loaded();
    // What follows an end of the page's process at `now_us` (monotonic microseconds): the address
    // to load, or none when the window stops loading the page.
    std::optional<std::string> after_end(std::int64_t now_us);
    // The address to load when the user asks to try again after the window stopped; the ends
    // before count no more. The review comes back when the page is asked for it.
    std::string try_again();

private:
    // The ends within the last minute, the latest last.
    std::vector<std::int64_t> ends_;
    // A load started since the last end, and it finished.
    bool started_ = false;
    bool loaded_ = false;
};

}  // namespace pelvor::webview
