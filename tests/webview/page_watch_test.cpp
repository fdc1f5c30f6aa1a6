// What the window loads after the page's process ended: the page, marked as loaded again, and
// marked as a second end when the one before came less than a minute earlier.
#include "webview/page_watch.hpp"

#include <gtest/gtest.h>

namespace pelvor::webview {
namespace {

TEST(PageWatch, MarksASecondEndWithinAMinute) {
    constexpr std::int64_t kSecond = 1'000'000;
    PageWatch watch;
    const std::pair<std::int64_t, const char*> ends[] = {
        {100 * kSecond, "app://localhost/index.html?reloaded=1"},
        {159 * kSecond, "app://localhost/index.html?reloaded=2"},
        // A minute after the one before, however many came earlier.
        {219 * kSecond, "app://localhost/index.html?reloaded=1"},
        {219 * kSecond + 1, "app://localhost/index.html?reloaded=2"},
        {250 * kSecond, "app://localhost/index.html?reloaded=2"},
    };
    for (auto [at, address] : ends) EXPECT_EQ(watch.reload_address(at), address) << at;
}

}  // namespace
}  // namespace pelvor::webview
