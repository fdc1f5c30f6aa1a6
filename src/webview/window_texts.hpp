// The few texts the window shows itself, beside its page: what it says when it stops loading a page
// whose process keeps ending. They follow the page's language, which the window learns from the
// page; before the page has said it, the system's.
#pragma once

#include <string_view>

namespace pelvor::webview {

struct StoppedTexts {
    const char* title;
    const char* body;              // after the page had loaded: the review it held is still on this side
    const char* body_no_review;    // after it had loaded, while no scan or project was ever made here
    const char* body_before_load;  // before it ever had: there is no review to speak of
    const char* try_again;
};

// One of the page's six languages ("en", "fr", "es", "de", "ja", "zh") for a language tag: the
// tag's language part ("fr" of "fr-CA", "de" of "de_DE.UTF-8"), English when it is none of them.
std::string_view window_language(std::string_view tag);

// The texts in one of the six languages (English for any other code).
const StoppedTexts& stopped_texts(std::string_view language);

}  // namespace pelvor::webview
