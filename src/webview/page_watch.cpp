/*
 * Decides what follows each end of the page's process. It keeps the times of recent ends within a
 * sliding span, plus whether a load started and finished since the last end. The window calls
 * page_loading and page_loaded on load events, then after_end on each end. try_again clears the
 * count.
 */
#include "webview/page_watch.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "config/app_config.hpp"
#include "webview/schemes.hpp"

namespace pelvor::webview {
namespace {

// For example kPageOrigin + "/" + start page + "?reloaded=1".
std::string page_address(const char* mark) {
    return std::string(kPageOrigin) + "/" + std::string(config::kMainWindow.start_page) + mark;
}

}  // namespace

std::int64_t ends_span_us(const char* seconds) {
    if (seconds == nullptr) return kEndsSpanUs;
    const char* end = seconds + std::strlen(seconds);
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(seconds, end, value);
    // "90" gives 90,000,000; "", "0", "-5", "1.5" and "9x" give the minute; the upper bound keeps
    // the multiplication from overflowing.
    if (error != std::errc{} || stop != end || value <= 0 ||
        value > std::numeric_limits<std::int64_t>::max() / 1'000'000)
        return kEndsSpanUs;
    return value * 1'000'000;
}

void PageWatch::page_loading() {
    started_ = true;
    loaded_ = false;
}

// A load that ended with its process may still report its end after the process is gone: only a
// load started since the last end counts.
void PageWatch::page_loaded() {
    // Without a page_loading since the last end, a late finish report leaves loaded_ false.
    loaded_ = started_;
    ever_loaded_ = ever_loaded_ || loaded_;
}

std::optional<std::string> PageWatch::after_end(std::int64_t now_us) {
    const bool had_loaded = loaded_;
    started_ = loaded_ = false;
    // Ends a full span old or older drop out before this one is counted.
    std::erase_if(ends_, [this, now_us](std::int64_t end) { return now_us - end >= span_us_; });
    ends_.push_back(now_us);
    // With a 60 s span: a loaded end at 0 s gives reloaded=1, one at 30 s gives reloaded=2, and
    // one at 50 s makes three, so nothing is loaded.
    if (!had_loaded || ends_.size() >= 3) return std::nullopt;
    return page_address(ends_.size() == 2 ? "?reloaded=2" : "?reloaded=1");
}

std::string PageWatch::try_again() {
    ends_.clear();
    started_ = loaded_ = false;
    return page_address("?reloaded=2");
}

}  // namespace pelvor::webview
