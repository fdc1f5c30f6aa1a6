#include "webview/bridge.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "shell/app.hpp"
#include "util/secret.hpp"
#include "webview/app_chooser.hpp"
#include "webview/dialog_queue.hpp"
#include "webview/dialogs.hpp"
#include "webview/gtk_thread.hpp"
#include "webview/page_url.hpp"

namespace pelvor::webview {
namespace {

using json = nlohmann::ordered_json;

struct Handler {
    shell::App* app;
    GtkWindow* window;
    bool automation;
    DialogQueue dialogs;  // used only in automation mode, on the GTK thread
};

// One pending answer to the page. Lives on the GTK thread; answers exactly once.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() {
        if (reply_) send(reply_text(std::unexpected("no answer")));
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void send(const std::vector<std::uint8_t>& text) {
        if (!reply_) return;
        // From the bytes with their length: no second pass over tens of megabytes to find the end.
        // The page's string is the one copy made of them.
        GBytes* bytes = g_bytes_new_static(text.data(), text.size());
        JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply_);
        reply_ = nullptr;
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// A reply the shell may call from any thread, exactly once. The pending answer is only ever
// touched and freed on the GTK thread, even when the last copy of the reply goes elsewhere.
struct ReplySlot {
    explicit ReplySlot(std::unique_ptr<PendingReply> p) : pending(p.release()) {}
    ~ReplySlot() {
        if (auto* p = pending.exchange(nullptr)) post_to_gtk([p] { delete p; });
    }
    std::atomic<PendingReply*> pending;
};

shell::Reply reply_from_any_thread(std::unique_ptr<PendingReply> pending) {
    auto slot = std::make_shared<ReplySlot>(std::move(pending));
    return [slot](CommandResult result) {
        if (auto* p = slot->pending.exchange(nullptr)) {
            post_to_gtk([p, text = reply_text(std::move(result))] {
                p->send(text);
                delete p;
            });
        }
    };
}

void handle(Handler& h, const json& message, std::unique_ptr<PendingReply> pending) {
    const std::string op = message.value("op", "");
    if (op == "invoke") {
        auto cmd = message.find("cmd");
        if (cmd == message.end() || !cmd->is_string())
            return pending->send(reply_text(std::unexpected("invalid request")));
        json args = message.value("args", json::object());
        h.app->invoke(
            {cmd->get<std::string>(), std::move(args), false, reply_from_any_thread(std::move(pending))});
        return;
    }
    // The rest answer on the GTK thread.
    std::shared_ptr<PendingReply> shared(std::move(pending));
    auto answer = [shared](CommandResult r) { shared->send(reply_text(std::move(r))); };
    if (op == "open_dialog" || op == "save_dialog") {
        const json page_options = message.value("options", json(nullptr));
        auto options = read_dialog_options(page_options);
        if (!options) return answer(std::unexpected(options.error()));
        if (h.automation)
            return answer(h.dialogs.answer(op == "open_dialog" ? "open" : "save", page_options, *options));
        auto done = [answer](json chosen) { answer(std::move(chosen)); };
        if (op == "open_dialog")
            show_open_dialog(h.window, *options, done);
        else
            show_save_dialog(h.window, *options, done);
    } else if (op == "choose_app") {
        // The application photos are handed to, as the desktop lists them; only the title is read.
        const json page_options = message.value("options", json(nullptr));
        auto options = read_dialog_options(page_options);
        if (!options) return answer(std::unexpected(options.error()));
        if (h.automation) return answer(h.dialogs.answer("app", page_options, DialogOptions{}));
        show_app_chooser(h.window, options->title, [answer](json chosen) { answer(std::move(chosen)); });
    } else if (op == "open_url") {
        auto url = message.find("url");
        if (url == message.end() || !url->is_string()) return answer(std::unexpected("invalid request"));
        auto opened = open_page_url(url->get<std::string>());
        answer(opened ? CommandResult(nullptr) : CommandResult(std::unexpected(opened.error())));
    } else if (op == "automation_emit" && h.automation) {
        auto event = message.value("event", "");
        std::thread([&events = h.app->events(), event, payload = message.value("payload", json(nullptr))] {
            events.emit(event, payload);
        }).detach();
        answer(nullptr);
    } else if (op == "automation_dialog_answers" && h.automation) {
        auto pushed = h.dialogs.push(message.value("answers", json(nullptr)));
        answer(pushed ? CommandResult(nullptr) : CommandResult(std::unexpected(pushed.error())));
    } else if (op == "automation_dialogs_shown" && h.automation) {
        answer(h.dialogs.shown());
    } else {
        answer(std::unexpected("invalid request"));
    }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto pending = std::make_unique<PendingReply>(reply, jsc_value_get_context(value));
    json message;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        auto parsed = parse_request(text);
        // The message may carry a project password: the copy WebKit handed over is wiped too.
        util::secure_wipe(text, std::strlen(text));
        g_free(text);
        if (!parsed) {
            pending->send(reply_text(std::unexpected(parsed.error())));
            return TRUE;
        }
        message = std::move(*parsed);
    }
    if (!message.is_object()) {
        pending->send(reply_text(std::unexpected("invalid request")));
        return TRUE;
    }
    // Nothing may unwind into WebKit.
    try {
        handle(*static_cast<Handler*>(data), message, std::move(pending));
    } catch (const std::exception& e) {
        if (pending) pending->send(reply_text(std::unexpected(std::string("invalid request: ") + e.what())));
    }
    return TRUE;
}

}  // namespace

std::vector<std::uint8_t> reply_text(CommandResult result) {
    constexpr std::string_view kOk = "{\"ok\":";
    if (result) {
        // The answer's own bytes, wrapped where they lie: they were written with room to spare.
        if (auto raw = take_raw_text(*result)) {
            raw->insert(raw->begin(), kOk.begin(), kOk.end());
            raw->push_back('}');
            return std::move(*raw);
        }
    }
    std::string reply;
    if (result) {
        reply = kOk;
        append_json(*result, reply);
        reply += '}';
    } else {
        reply = dump_json(json{{"error", result.error()}});
    }
    return {reply.begin(), reply.end()};
}

void serve_page_requests(WebKitUserContentManager* content, shell::App& app, GtkWindow* window,
                         bool automation) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "pelvor", nullptr);
    g_signal_connect_data(
        content, "script-message-with-reply-received::pelvor", G_CALLBACK(on_message),
        new Handler{&app, window, automation, {}},
        [](gpointer p, GClosure*) { delete static_cast<Handler*>(p); }, GConnectFlags(0));
}

}  // namespace pelvor::webview
