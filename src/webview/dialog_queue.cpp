/*
 * Validates the answer lists a test supplies and hands them out one per dialog request, reshaped
 * to what the real dialog would give. Every request is recorded in shown_ before an answer is
 * taken.
 */
#include "webview/dialog_queue.hpp"

namespace pelvor::webview {

using json = nlohmann::ordered_json;

namespace {

bool is_path_list(const json& v) {
    if (!v.is_array()) return false;
    for (const auto& p : v)
        if (!p.is_string()) return false;
    return true;
}

}  // namespace

std::expected<void, std::string> DialogQueue::push(const json& answers) {
    if (!answers.is_array()) return std::unexpected("dialog answers must be a list");
    for (const auto& a : answers)
        if (!a.is_null() && !a.is_string() && !is_path_list(a))
            return std::unexpected("a dialog answer is null, a path or a list of paths");
    // Reached only after the first loop accepted every entry, so a rejected list leaves the queue
    // as it was.
    for (const auto& a : answers) answers_.push_back(a);
    return {};
}

json DialogQueue::answer(std::string_view kind, const json& page_options, const DialogOptions& options) {
    // Recorded before the empty check, so a dialog answered null from an empty queue still appears
    // in shown().
    shown_.push_back(json{{"kind", kind}, {"options", page_options}});
    if (answers_.empty()) return nullptr;
    json next = std::move(answers_.front());
    answers_.pop_front();
    if (next.is_null()) return nullptr;
    // A lone path is wrapped so both shapes share one path: "a.jpg" becomes ["a.jpg"]. A
    // single-answer dialog given ["a","b"] gets "a", and [] answers null like a cancel.
    json paths = next.is_string() ? json::array({next}) : std::move(next);
    if (kind == "open" && options.multiple) return paths.empty() ? json(nullptr) : paths;
    return paths.empty() ? json(nullptr) : paths.front();
}

}  // namespace pelvor::webview
