#include "webview/page_watch.hpp"

#include "config/app_config.hpp"
#include "webview/schemes.hpp"

namespace pelvor::webview {

std::string PageWatch::reload_address(std::int64_t now_us) {
    constexpr std::int64_t kMinuteUs = 60'000'000;
    const bool again = last_end_us_ && now_us - *last_end_us_ < kMinuteUs;
    last_end_us_ = now_us;
    return std::string(kPageOrigin) + "/" + std::string(config::kMainWindow.start_page) +
           (again ? "?reloaded=2" : "?reloaded=1");
}

}  // namespace pelvor::webview
