#include "webview/bridge.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <thread>

#include "shell/app.hpp"
#include "util/secret.hpp"
#include "webview/app_chooser.hpp"
#include "webview/dialog_queue.hpp"
#include "webview/dialogs.hpp"
#include "webview/events.hpp"
#include "webview/gtk_thread.hpp"
#include "webview/page_url.hpp"

namespace pelvor::webview {
namespace {

using json = nlohmann::ordered_json;

struct Handler {
    shell::App* app;
    WebKitWebView* view;
    GtkWindow* window;
    bool automation;
    DialogQueue dialogs;  // used only in automation mode, on the GTK thread
};

// The name of the message that hands a large answer to the page's process (page_extension.cpp),
// and what it answers became of it.
constexpr const char kAnswerMessage[] = "pelvor-answer";
// The page names each request; a longer name is no name of the page's.
constexpr std::size_t kMaxRequestId = 64;
enum Outcome : guchar { kNotDelivered = 0, kDelivered = 1, kPageGone = 2 };

// The text as a sealed memory file that ends with a NUL, or -1.
int sealed_text_file(std::span<const std::uint8_t> text) {
    const int fd = ::memfd_create("pelvor-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    const auto write_all = [fd](const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    };
    static constexpr std::uint8_t kEnd = 0;
    if (!write_all(text.data(), text.size()) || !write_all(&kEnd, 1) ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Replies to the script message while its handler runs, in the context the message came in. That
// context is WebKit's, which it ends on its own a second after its last use; no value of it is
// kept past the handler, and no context of this program's own is made: a second JavaScript
// machine on this thread, or one of WebKit's kept past its end, corrupted the window process's
// memory when WebKit ended one of them.
void reply_now(WebKitScriptMessageReply* reply, JSCContext* context, const std::vector<std::uint8_t>& text) {
    const std::string copy(text.begin(), text.end());
    JSCValue* value = jsc_value_new_string(context, copy.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// A large answer on its way to the page's process; once the page has it, the answer names it.
struct Handover {
    std::string id;
    std::vector<std::uint8_t> text;
    guint32 token;

    static void done(GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Handover> h(static_cast<Handover*>(data));
        WebKitUserMessage* answer =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        guchar outcome = kNotDelivered;
        if (answer) {
            GVariant* params = webkit_user_message_get_parameters(answer);
            if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(y)")))
                g_variant_get(params, "(y)", &outcome);
            g_object_unref(answer);
        }
        if (outcome == kDelivered) {
            const std::string note = "{\"delivered\":" + std::to_string(h->token) + "}";
            deliver_answer(h->id, std::vector<std::uint8_t>(note.begin(), note.end()));
        } else if (outcome == kPageGone) {
            // Nobody is left to read the answer: it is dropped, and the new page asks again.
            deliver_answer(h->id, reply_text(std::unexpected("the page that asked is gone")));
        } else {
            deliver_answer(h->id, std::move(h->text));
        }
    }
};

// Answers of at least this size are handed to the page's process beside the answer call, whose
// copies of a text cost more than the hand-over from this size on.
constexpr std::size_t kHandOverFrom = std::size_t{256} << 10;

// One pending answer to the page's request `id`. Lives on the GTK thread; answers exactly once.
class PendingReply {
public:
    PendingReply(WebKitWebView* view, std::string id) : view_(view), id_(std::move(id)) {}
    ~PendingReply() {
        if (!answered_) send(reply_text(std::unexpected("no answer")));
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // The document of the page that asked, as the page's process numbers them; without one,
    // every answer goes as a call.
    void set_document(std::uint64_t document) { document_ = document; }

    void send(std::vector<std::uint8_t> text) {
        if (answered_) return;
        answered_ = true;
        if (view_ && document_ != 0 && text.size() >= kHandOverFrom && hand_over(text)) return;
        deliver_answer(id_, std::move(text));
    }

private:
    // Sends the text to the page's process, which reads it and gives it to the page; the answer
    // follows when that is done. False when it cannot even be sent.
    bool hand_over(std::vector<std::uint8_t>& text) {
        const int fd = sealed_text_file(text);
        if (fd < 0) return false;
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
        static guint32 last_token = 0;
        auto* h = new Handover{id_, std::move(text), ++last_token};
        WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
            kAnswerMessage, g_variant_new("(ut)", h->token, guint64{document_}), fds);
        g_object_unref(fds);
        webkit_web_view_send_message_to_page(view_, message, nullptr, Handover::done, h);
        return true;
    }

    WebKitWebView* view_;  // none: every answer goes as a call
    std::string id_;
    std::uint64_t document_ = 0;
    bool answered_ = false;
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
            post_to_gtk([p, text = reply_text(std::move(result))]() mutable {
                p->send(std::move(text));
                delete p;
            });
        }
    };
}

// Answers one request. `pending` is given away only once the message has been read whole, so
// that a message that cannot be read is still refused with its reason by the caller.
void handle(Handler& h, const json& message, std::unique_ptr<PendingReply>& pending) {
    const std::string op = message.value("op", "");
    if (op == "invoke") {
        auto cmd = message.find("cmd");
        if (cmd == message.end() || !cmd->is_string())
            return pending->send(reply_text(std::unexpected("invalid request")));
        shell::Invocation invocation{
            cmd->get<std::string>(), message.value("args", json::object()), false, {}};
        invocation.reply = reply_from_any_thread(std::move(pending));
        h.app->invoke(std::move(invocation));
        return;
    }
    // The rest answer on the GTK thread, most of them at once.
    const auto answer = [&pending](CommandResult r) { pending->send(reply_text(std::move(r))); };
    // A dialog answers later: the pending answer goes with it.
    const auto later = [&pending] {
        return [shared = std::shared_ptr<PendingReply>(std::move(pending))](CommandResult r) {
            shared->send(reply_text(std::move(r)));
        };
    };
    if (op == "open_dialog" || op == "save_dialog") {
        const json page_options = message.value("options", json(nullptr));
        auto options = read_dialog_options(page_options);
        if (!options) return answer(std::unexpected(options.error()));
        if (h.automation)
            return answer(h.dialogs.answer(op == "open_dialog" ? "open" : "save", page_options, *options));
        auto done = [reply = later()](json chosen) { reply(std::move(chosen)); };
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
        show_app_chooser(h.window, options->title,
                         [reply = later()](json chosen) { reply(std::move(chosen)); });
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
    } else if (op == "automation_hold_jobs" && h.automation) {
        // A job's thread stops after its next progress event, until released; never this thread.
        h.app->jobs().hold();
        answer(nullptr);
    } else if (op == "automation_release_jobs" && h.automation) {
        h.app->jobs().release();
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
    JSCContext* context = jsc_value_get_context(value);
    const auto refuse = [&](std::string why) {
        reply_now(reply, context, reply_text(std::unexpected(std::move(why))));
    };
    json message;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        auto parsed = parse_request(text);
        // The message may carry a project password: the copy WebKit handed over is wiped too.
        util::secure_wipe(text, std::strlen(text));
        g_free(text);
        if (!parsed) {
            refuse(parsed.error());
            return TRUE;
        }
        message = std::move(*parsed);
    }
    const auto id = message.is_object() ? message.find("id") : message.end();
    if (!message.is_object() || id == message.end() || !id->is_string() ||
        id->get_ref<const std::string&>().empty() ||
        id->get_ref<const std::string&>().size() > kMaxRequestId) {
        refuse("invalid request");
        return TRUE;
    }
    auto pending = std::make_unique<PendingReply>(static_cast<Handler*>(data)->view, id->get<std::string>());
    if (const auto document = message.find("doc");
        document != message.end() && document->is_number_unsigned())
        pending->set_document(document->get<std::uint64_t>());
    // The answer comes as a call of its own; the message is done with.
    static constexpr std::string_view kLater = R"({"later":true})";
    reply_now(reply, context, std::vector<std::uint8_t>(kLater.begin(), kLater.end()));
    // Nothing may unwind into WebKit.
    try {
        handle(*static_cast<Handler*>(data), message, pending);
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

void serve_page_requests(WebKitUserContentManager* content, WebKitWebView* view, shell::App& app,
                         GtkWindow* window, bool automation) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "pelvor", nullptr);
    g_signal_connect_data(
        content, "script-message-with-reply-received::pelvor", G_CALLBACK(on_message),
        new Handler{&app, view, window, automation, {}},
        [](gpointer p, GClosure*) { delete static_cast<Handler*>(p); }, GConnectFlags(0));
}

}  // namespace pelvor::webview
