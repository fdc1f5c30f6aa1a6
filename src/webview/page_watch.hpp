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

// How close together ends count as one run of ends: a minute.
inline constexpr std::int64_t kEndsSpanUs = 60'000'000;

// The span a window under automation takes from PELVOR_AUTOMATION_RELOAD_SPAN, in whole seconds
// (`seconds`, null when unset): a test that ends the page's process again and again sets it long,
// so that what it sees does not hang on how fast the machine runs. Anything but a positive whole
// number of seconds leaves the minute.
std::int64_t ends_span_us(const char* seconds);

class PageWatch {
public:
    explicit PageWatch(std::int64_t span_us = kEndsSpanUs) : span_us_(span_us) {}

    // A load of the page started, and finished.
    void page_loading();
    void page_loaded();
    // What follows an end of the page's process at `now_us` (monotonic microseconds): the address
    // to load, or none when the window stops loading the page.
    std::optional<std::string> after_end(std::int64_t now_us);
    // The address to load when the user asks to try again after the window stopped; the ends
    // before count no more. The review comes back when the page is asked for it.
    std::string try_again();
    // Whether a load of the page ever finished: before that, the page can have made no review.
    bool ever_loaded() const { return ever_loaded_; }

private:
    std::int64_t span_us_;
    // The ends within the last span, the latest last.
    std::vector<std::int64_t> ends_;
    // A load started since the last end, and it finished.
    bool started_ = false;
    bool loaded_ = false;
    bool ever_loaded_ = false;
};

}  // namespace pelvor::webview
