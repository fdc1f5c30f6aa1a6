// What the window loads after the page's process ended: the page, marked as loaded again, and
// marked as a second end when the one before came less than a minute earlier; nothing after a third
// end within a minute or an end before the page had loaded, until the user asks to try again.
#include "webview/page_watch.hpp"

#include <gtest/gtest.h>

namespace pelvor::webview {
namespace {

constexpr std::int64_t kSecond = 1'000'000;
const std::optional<std::string> kStop;
const std::optional<std::string> kFirst = "app://localhost/index.html?reloaded=1";
const std::optional<std::string> kAgain = "app://localhost/index.html?reloaded=2";

// The page loads in full after each reload.
std::optional<std::string> end_of_loaded(PageWatch& watch, std::int64_t at) {
    watch.page_loading();
    watch.page_loaded();
    return watch.after_end(at);
}

TEST(PageWatch, ReloadsTwiceWithinAMinuteAndStopsAtTheThirdEnd) {
    PageWatch watch;
    const std::pair<std::int64_t, std::optional<std::string>> ends[] = {
        {100 * kSecond, kFirst},
        {159 * kSecond, kAgain},
        // A minute after the one before, however many came earlier.
        {219 * kSecond, kFirst},
        {219 * kSecond + 1, kAgain},
        // Three within a minute.
        {250 * kSecond, kStop},
    };
    for (const auto& [at, address] : ends) EXPECT_EQ(end_of_loaded(watch, at), address) << at;

    // Trying again forgets the ends before; the review then comes back when asked for.
    EXPECT_EQ(watch.try_again(), *kAgain);
    EXPECT_EQ(end_of_loaded(watch, 251 * kSecond), kFirst);
    EXPECT_EQ(end_of_loaded(watch, 252 * kSecond), kAgain);
    EXPECT_EQ(end_of_loaded(watch, 253 * kSecond), kStop);
}

TEST(PageWatch, StopsAtAnEndBeforeThePageHadLoaded) {
    {
        // At the very first load, and at a load that started but never finished: the page has
        // never loaded, and could have made no review.
        PageWatch watch;
        EXPECT_EQ(watch.after_end(10 * kSecond), kStop);
        watch.try_again();
        watch.page_loading();
        EXPECT_EQ(watch.after_end(20 * kSecond), kStop);
        EXPECT_FALSE(watch.ever_loaded());
        // Its end reported after its process had gone is no load either.
        watch.page_loaded();
        EXPECT_FALSE(watch.ever_loaded());
        watch.try_again();
        EXPECT_EQ(end_of_loaded(watch, 30 * kSecond), kFirst);
        EXPECT_TRUE(watch.ever_loaded());
    }
    {
        // A reload that dies while loading, however long after the end before.
        PageWatch watch;
        EXPECT_EQ(end_of_loaded(watch, 10 * kSecond), kFirst);
        watch.page_loading();
        EXPECT_EQ(watch.after_end(500 * kSecond), kStop);
    }
    {
        // The dead load's own end, reported after its process ended, is no load of the page.
        PageWatch watch;
        EXPECT_EQ(end_of_loaded(watch, 10 * kSecond), kFirst);
        watch.page_loaded();
        EXPECT_EQ(watch.after_end(500 * kSecond), kStop);
    }
}

// A test's window takes a longer span from its environment; anything else there keeps the minute.
TEST(PageWatch, TakesTheSpanATestGivesIt) {
    PageWatch watch(ends_span_us("3600"));
    EXPECT_EQ(end_of_loaded(watch, 100 * kSecond), kFirst);
    EXPECT_EQ(end_of_loaded(watch, 1000 * kSecond), kAgain);
    EXPECT_EQ(end_of_loaded(watch, 3000 * kSecond), kStop);

    constexpr std::int64_t kMinute = 60 * kSecond;
    EXPECT_EQ(kEndsSpanUs, kMinute);
    for (const char* text : {static_cast<const char*>(nullptr), "", "0", "-5", "60s", " 60", "1.5",
                             "99999999999999999999", "9223372036855"})
        EXPECT_EQ(ends_span_us(text), kMinute) << (text ? text : "unset");
    EXPECT_EQ(ends_span_us("1"), kSecond);
}

}  // namespace
}  // namespace pelvor::webview
