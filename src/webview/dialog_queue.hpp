// In automation mode the native dialogs are not shown: they answer from a queue that an
// end-to-end test fills, so that flows beginning with a dialog run in the real window unattended.
#pragma once

#include <deque>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "webview/dialogs.hpp"

namespace pelvor::webview {

class DialogQueue {
public:
    // Appends answers, each null (the dialog was cancelled), one path or a list of paths.
    // Nothing is added when one of them has another shape.
    std::expected<void, std::string> push(const nlohmann::ordered_json& answers);

    // Takes the next answer for a dialog of `kind` ("open", "save", or "app" for the application
    // chooser) and shapes it as the real dialog would: a list for an open dialog with `multiple`,
    // else one path (for "app", one desktop entry id); null when cancelled or when the queue is
    // empty. Every dialog asked for is remembered with the page's options.
    nlohmann::ordered_json answer(std::string_view kind, const nlohmann::ordered_json& page_options,
                                  const DialogOptions& options);

    // The dialogs asked for so far, oldest first: {kind, options}.
    const nlohmann::ordered_json& shown() const { return shown_; }

private:
    std::deque<nlohmann::ordered_json> answers_;
    nlohmann::ordered_json shown_ = nlohmann::ordered_json::array();
};

}  // namespace pelvor::webview
