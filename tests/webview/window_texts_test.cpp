// The language of the window's own texts: the page's language, or the system's, read as the page
// reads it.
#include "webview/window_texts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pelvor::webview {
namespace {

TEST(WindowTexts, TakeTheLanguagePartOfATag) {
    const std::pair<const char*, const char*> tags[] = {
        {"fr", "fr"},         {"fr-CA", "fr"}, {"zh-TW", "zh"}, {"JA", "ja"}, {"de_DE.UTF-8", "de"},
        {"es_ES@euro", "es"}, {"pt-BR", "en"}, {"C", "en"},     {"", "en"},   {"english", "en"},
    };
    for (auto [tag, language] : tags) EXPECT_EQ(window_language(tag), language) << tag;
    // Each language has texts of its own; any other code reads English.
    EXPECT_STREQ(stopped_texts("de").try_again, "Erneut versuchen");
    EXPECT_STREQ(stopped_texts("pt").try_again, "Try again");
}

}  // namespace
}  // namespace pelvor::webview
