/*
 * Carries events and answers from the native side to the page by calling page functions through
 * WebKit, with the values passed as a dictionary of named arguments. post_event serializes the
 * payload on the caller's thread and hops to the GTK thread. There it reaches the channel most
 * recently registered with open_event_channel, the one pointer all these functions share. A
 * channel queues events until page_loaded, then flushes them in the order sent. answer skips that
 * queue and goes out at once, after making the text a valid string argument.
 */
#include "webview/events.hpp"

#include <webkit2/webkit2.h>

#include <initializer_list>

#include "util/command.hpp"
#include "webview/gtk_thread.hpp"

namespace pelvor::webview {
namespace {

// Touched only on the GTK thread.
EventChannel* open_channel = nullptr;

// Finish callback for every page call: it only releases the result and any error, so a failed call
// is silently dropped.
void delivered(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);  // the page may be gone or reloading: nothing to tell
}

// Calls `body` in the page with the named arguments, which travel as values, never as script text.
void call_page(WebKitWebView* view, const char* body,
               std::initializer_list<std::pair<const char*, GVariant*>> named) {
    // A vardict (a{sv}); each key becomes the name of a variable the body reads, such as `name`
    // and `payload`.
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    for (const auto& [name, value] : named) g_variant_builder_add(&args, "{sv}", name, value);
    // A length of -1 means the body is read up to its NUL; no cancellable and no world or frame
    // are given.
    webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_builder_end(&args), nullptr,
                                                   nullptr, nullptr, delivered, nullptr);
}

}  // namespace

void EventChannel::send(std::string name, std::string payload_json) {
    // loaded_ starts false and page_loading sets it false again, so anything sent before the first
    // or a later load finishes waits in waiting_.
    if (!loaded_) {
        waiting_.emplace_back(std::move(name), std::move(payload_json));
        return;
    }
    deliver(name, payload_json);
}

// loaded_ is set before the flush, so the flush empties waiting_ first-in first-out and nothing
// new joins it meanwhile.
void EventChannel::page_loaded() {
    loaded_ = true;
    while (!waiting_.empty()) {
        auto [name, payload] = std::move(waiting_.front());
        waiting_.pop_front();
        deliver(name, payload);
    }
}

// Without __pelvorEmit on the page the call does nothing; the payload arrives as a JSON string the
// page parses itself.
void EventChannel::deliver(const std::string& name, const std::string& payload_json) {
    call_page(view_, "if (window.__pelvorEmit) window.__pelvorEmit(name, payload);",
              {{"name", g_variant_new_string(name.c_str())},
               {"payload", g_variant_new_string(payload_json.c_str())}});
}

void EventChannel::answer(const std::string& id, std::vector<std::uint8_t> text) {
    // A GVariant string must be valid UTF-8, so invalid bytes are replaced by a fixed JSON error
    // object rather than sent.
    if (!g_utf8_validate_len(reinterpret_cast<const char*>(text.data()), text.size(), nullptr)) {
        static constexpr std::string_view kUnreadable = R"({"error":"the answer could not be read"})";
        text.assign(kUnreadable.begin(), kUnreadable.end());
    }
    // The text goes as a string argument in its own bytes, ended as a string must be.
    text.push_back(0);
    // The vector lives on the heap until the variant's destroy notify deletes it, so the bytes are
    // never copied.
    auto* owned = new std::vector<std::uint8_t>(std::move(text));
    GVariant* reply = g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, owned->data(), owned->size(), TRUE,
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
    call_page(view_, "if (window.__pelvorAnswer) window.__pelvorAnswer(id, reply);",
              {{"id", g_variant_new_string(id.c_str())}, {"reply", reply}});
}

// Passing nullptr closes the channel; later events and answers are dropped.
void open_event_channel(EventChannel* channel) { open_channel = channel; }

void deliver_answer(const std::string& id, std::vector<std::uint8_t> text) {
    // No open channel: the answer is dropped.
    if (open_channel) open_channel->answer(id, std::move(text));
}

void post_event(std::string_view name, const nlohmann::ordered_json& payload) {
    // The string_view is copied into a std::string, since the caller's text may be gone by the
    // time the job runs.
    post_to_gtk([name = std::string(name), text = dump_json(payload)]() mutable {
        // open_channel is read when the job runs, not when posting, so an event posted while the
        // channel is closed is dropped.
        if (open_channel) open_channel->send(std::move(name), std::move(text));
    });
}

}  // namespace pelvor::webview
