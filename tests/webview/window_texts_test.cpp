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

// What the window says when it stops loading its page: in the words the page uses for the same
// event, and true at start-up and whenever no scan was ever made.
TEST(WindowTexts, SayOnlyWhatIsTrueInThePagesWords) {
    struct Language {
        const char* code;
        const char* scan;  // the word for a scan, which the promise of the review names
    };
    for (const auto [code, scan] :
         {Language{"en", "scan"}, Language{"fr", "analyse"}, Language{"es", "análisis"},
          Language{"de", "Scan"}, Language{"ja", "スキャン"}, Language{"zh", "扫描"}}) {
        const StoppedTexts& t = stopped_texts(code);
        EXPECT_NE(std::string(t.body).find(scan), std::string::npos) << code;
        for (const char* none : {t.body_before_load, t.body_no_review})
            EXPECT_EQ(std::string(none).find(scan), std::string::npos) << code << ": " << none;
    }
    // The page's German says the window "abgestürzt"; its Chinese speaks to the user as 你.
    EXPECT_STREQ(stopped_texts("de").title, "Das Fenster ist abgestürzt");
    for (const char* text :
         {stopped_texts("zh").body, stopped_texts("zh").body_no_review, stopped_texts("zh").body_before_load})
        EXPECT_EQ(std::string(text).find("您"), std::string::npos) << text;
}

}  // namespace
}  // namespace pelvor::webview
