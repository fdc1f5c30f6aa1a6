// Events to the page. Any thread may send; delivery happens on the GTK thread, through a call of
// the page's `__pelvorEmit(name, payload)` with the payload as a JSON text argument. Events sent
// while the page is loading wait until it has loaded.
#pragma once

#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace pelvor::webview {

class EventChannel {
public:
    explicit EventChannel(WebKitWebView* view) : view_(view) {}
    // GTK thread only.
    void send(std::string name, std::string payload_json);
    void page_loading() { loaded_ = false; }
    void page_loaded();
    // The answer to the page's request `id`, given at once: a call of the page's
    // `__pelvorAnswer(id, text)`. A page loaded since it asked knows no such request and drops it.
    void answer(const std::string& id, std::vector<std::uint8_t> text);

private:
    void deliver(const std::string& name, const std::string& payload_json);

    WebKitWebView* view_;
    bool loaded_ = false;
    std::deque<std::pair<std::string, std::string>> waiting_;
};

// Thread-safe and never blocks: hands the event to the GTK thread, where it goes to the channel
// that is open then (none: dropped).
void post_event(std::string_view name, const nlohmann::ordered_json& payload);
// GTK thread only; nullptr when the window is gone.
void open_event_channel(EventChannel* channel);
// GTK thread only: the answer to the request `id` goes to the open channel (none: dropped).
void deliver_answer(const std::string& id, std::vector<std::uint8_t> text);

}  // namespace pelvor::webview
