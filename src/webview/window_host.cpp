#include "webview/window_host.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "config/app_config.hpp"
#include "config/page_files.hpp"
#include "platform/folders.hpp"
#include "webview/bridge.hpp"
#include "webview/drag_drop.hpp"
#include "webview/events.hpp"
#include "webview/icon.hpp"
#include "webview/page_theme.hpp"
#include "webview/page_watch.hpp"
#include "webview/sandbox.hpp"
#include "webview/schemes.hpp"
#include "webview/web_storage.hpp"
#include "webview/window_texts.hpp"

namespace pelvor::webview {
namespace {

// The page process's own memory bound, in MiB, and the shares of it at which it lets go of its
// caches, then of everything it can make again. A review of 12,000 photos rests near a third of
// the bound after a long scroll through its groups: nothing is dropped while the user only looks.
constexpr unsigned kPageMemoryLimitMiB = 1024;
constexpr double kPageCacheRelease = 0.6;
constexpr double kPageStrictRelease = 0.8;
constexpr double kPageNeverEnded = 1000.0;
constexpr double kPageMemoryPollSeconds = 10.0;

// The page's storage is kept in the data folders and survives restarts; when they cannot be had,
// it lasts only this run (`kept` says which), and the page says so.
WebKitWebContext* make_context(const platform::Folders& folders, const config::PageFiles& files,
                               bool automation, bool sandbox, bool& kept) {
    WebKitWebsiteDataManager* data = nullptr;
    const auto storage = web_storage_folders(folders);
    kept = storage.has_value();
    if (storage) {
        data = webkit_website_data_manager_new("base-data-directory", storage->data.c_str(),
                                               "base-cache-directory", storage->cache.c_str(), nullptr);
    } else {
        g_printerr(
            "pelvor: the web view's data folder cannot be used; the page's settings are kept for "
            "this run only\n");
        data = webkit_website_data_manager_new_ephemeral();
    }
    // The page process lets its caches go (decoded pictures, fonts, layout) once its own memory
    // passes the bound, not only when the machine runs short. It is never ended for its size, which
    // the user would see as the window's page stopping: a kill share of 0 leaves WebKit's own
    // bound of a few GB in place, so this one lies where no page comes.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kPageMemoryLimitMiB);
    webkit_memory_pressure_settings_set_strict_threshold(memory, kPageStrictRelease);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, kPageCacheRelease);
    webkit_memory_pressure_settings_set_kill_threshold(memory, kPageNeverEnded);
    webkit_memory_pressure_settings_set_poll_interval(memory, kPageMemoryPollSeconds);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (sandbox) webkit_web_context_set_sandbox_enabled(context, TRUE);
    if (automation) webkit_web_context_set_automation_allowed(context, TRUE);
    // The module that hands large answers to the page (page_extension.cpp) sits beside the program.
    webkit_web_context_set_web_extensions_directory(context,
                                                    (platform::executable_dir() / "page-extension").c_str());
    register_schemes(context, files);
    return context;
}

// Runs in the page before its own script when its storage lasts only this run: the page learns
// it through its host (host.ts) and tells the user that their settings will not be kept.
constexpr const char kStorageNotKeptScript[] = "window.__pelvorStorageKept = false;";

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!is_page_address(uri ? uri : "")) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* channel = static_cast<EventChannel*>(data);
    if (event == WEBKIT_LOAD_STARTED) channel->page_loading();
    if (event == WEBKIT_LOAD_FINISHED) channel->page_loaded();
}

// The page's paper colour in each theme, which the web view draws where the page has not drawn
// yet: before its first frame and while it loads again.
constexpr GdkRGBA ground_of(PaperColour paper) {
    return {paper.red / 255.0, paper.green / 255.0, paper.blue / 255.0, 1.0};
}
constexpr GdkRGBA kLightGround = ground_of(kLightPaper);
constexpr GdkRGBA kDarkGround = ground_of(kDarkPaper);

// Runs in the page before its own script and before anything is drawn: the stored theme marks the
// document at once (the page applies it again as it starts), and the window learns which ground to
// draw. A stored value other than "light" and "dark" follows the system, as the page's style does.
// The page's key for its theme stands for `@KEY@`.
std::string ground_script() {
    std::string script = R"js((() => {
  let theme = null;
  try { theme = localStorage.getItem('@KEY@'); } catch (e) {}
  if (theme !== null && theme !== 'auto') document.documentElement.setAttribute('data-theme', theme);
  const dark = theme === 'dark' || (theme !== 'light' && matchMedia('(prefers-color-scheme: dark)').matches);
  window.webkit.messageHandlers.pelvorGround.postMessage(dark);
})();)js";
    script.replace(script.find("@KEY@"), 5, kThemeKey);
    return script;
}

// Runs in the page before its own script: the page marks its document with its language (the
// `lang` attribute) once it has chosen it and at every change, and the window learns it, for the
// texts it shows itself.
constexpr const char kLanguageScript[] = R"js((() => {
  const root = document.documentElement;
  new MutationObserver(() => window.webkit.messageHandlers.pelvorLanguage.postMessage(root.lang || ''))
    .observe(root, { attributes: true, attributeFilter: ['lang'] });
})();)js";

// What the window shows in place of its page once it has stopped loading it: the page's ink on the
// page's ground, in either theme.
constexpr const char kStoppedStyle[] = R"css(
.page-stopped { padding: 48px; }
.page-stopped label { color: #1b1b1a; }
.page-stopped .stopped-body { color: #6e6e69; }
.page-stopped .stopped-title { font-size: 1.5em; font-weight: bold; }
.page-stopped button { background: #1b1b1a; background-image: none; border: none; box-shadow: none;
                       border-radius: 9px; padding: 8px 22px; }
.page-stopped button label { color: #f6f6f5; font-weight: 500; }
.page-stopped.dark label { color: #ececea; }
.page-stopped.dark .stopped-body { color: #9c9c95; }
.page-stopped.dark button { background: #ececea; }
.page-stopped.dark button label { color: #121212; }
)css";

// The window's message in place of its page, with its parts.
struct StoppedMessage {
    GtkWidget* box;
    GtkWidget* title;
    GtkWidget* body;
    GtkWidget* button;
};

StoppedMessage make_stopped_message() {
    StoppedMessage m{gtk_box_new(GTK_ORIENTATION_VERTICAL, 14), gtk_label_new(nullptr),
                     gtk_label_new(nullptr), gtk_button_new()};
    gtk_style_context_add_class(gtk_widget_get_style_context(m.box), "page-stopped");
    gtk_style_context_add_class(gtk_widget_get_style_context(m.title), "stopped-title");
    gtk_style_context_add_class(gtk_widget_get_style_context(m.body), "stopped-body");
    gtk_widget_set_halign(m.box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(m.box, GTK_ALIGN_CENTER);
    gtk_label_set_line_wrap(GTK_LABEL(m.body), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(m.body), 56);
    gtk_label_set_justify(GTK_LABEL(m.body), GTK_JUSTIFY_CENTER);
    gtk_widget_set_halign(m.button, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_top(m.button, 10);
    for (GtkWidget* part : {m.title, m.body, m.button})
        gtk_box_pack_start(GTK_BOX(m.box), part, FALSE, FALSE, 0);
    GtkCssProvider* style = gtk_css_provider_new();
    gtk_css_provider_load_from_data(style, kStoppedStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(style);
    return m;
}

// The window and what it does for its page beyond the bridge: it shows itself once it knows the
// page's ground, loads the page again when its process ends, and stops doing so when the process
// keeps ending (PageWatch), saying so in place of the page until the user asks to try again.
struct PageFrame {
    GtkWidget* window;
    WebKitWebView* view;
    GtkWidget* stack;
    StoppedMessage stopped;
    PageWatch watch;
    // The window's own background, drawn until the web view has a frame to show.
    GtkCssProvider* window_ground;
    bool shown = false;
    bool dark = false;
    // The page's language as it last said it; empty before it has.
    std::string language{};
    // Whether a scan or a project is held on this side; none where there is no native state.
    std::function<bool()> holds_review{};
};

void show_window(PageFrame& f) {
    if (f.shown) return;
    f.shown = true;
    gtk_widget_show_all(f.window);
    gtk_widget_grab_focus(GTK_WIDGET(f.view));
}

gboolean on_ground(WebKitUserContentManager*, JSCValue* dark, WebKitScriptMessageReply* reply,
                   gpointer data) {
    auto& f = *static_cast<PageFrame*>(data);
    f.dark = jsc_value_to_boolean(dark);
    const GdkRGBA& ground = f.dark ? kDarkGround : kLightGround;
    webkit_web_view_set_background_color(f.view, &ground);
    char* colour = gdk_rgba_to_string(&ground);
    const std::string css = std::string("window { background-color: ") + colour + "; }";
    g_free(colour);
    gtk_css_provider_load_from_data(f.window_ground, css.c_str(), -1, nullptr);
    show_window(f);
    JSCValue* none = jsc_value_new_undefined(jsc_value_get_context(dark));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    return TRUE;
}

gboolean on_language(WebKitUserContentManager*, JSCValue* tag, WebKitScriptMessageReply* reply,
                     gpointer data) {
    char* text = jsc_value_to_string(tag);
    static_cast<PageFrame*>(data)->language = text ? text : "";
    g_free(text);
    JSCValue* none = jsc_value_new_undefined(jsc_value_get_context(tag));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    return TRUE;
}

// A page that never says its theme (it failed to load, or its process ended first) still gets
// its window.
void on_load_done(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& f = *static_cast<PageFrame*>(data);
    if (event == WEBKIT_LOAD_STARTED) f.watch.page_loading();
    if (event == WEBKIT_LOAD_FINISHED) {
        f.watch.page_loaded();
        show_window(f);
    }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) {
    show_window(*static_cast<PageFrame*>(data));
    return FALSE;
}

// The message in place of the page, in the page's language (the system's before the page said it)
// and on its ground.
void show_stopped(PageFrame& f) {
    const char* const* system = g_get_language_names();
    const auto& texts = stopped_texts(window_language(!f.language.empty() ? f.language : system[0]));
    gtk_label_set_text(GTK_LABEL(f.stopped.title), texts.title);
    // Before the page ever loaded, no scan can have been made; after, one may still never have
    // been: a review is promised only when this side holds one.
    const char* body = texts.body_before_load;
    if (f.watch.ever_loaded()) body = f.holds_review && f.holds_review() ? texts.body : texts.body_no_review;
    gtk_label_set_text(GTK_LABEL(f.stopped.body), body);
    gtk_button_set_label(GTK_BUTTON(f.stopped.button), texts.try_again);
    GtkStyleContext* style = gtk_widget_get_style_context(f.stopped.box);
    if (f.dark)
        gtk_style_context_add_class(style, "dark");
    else
        gtk_style_context_remove_class(style, "dark");
    gtk_stack_set_visible_child(GTK_STACK(f.stack), f.stopped.box);
    gtk_widget_grab_focus(f.stopped.button);
}

void on_try_again(GtkButton*, gpointer data) {
    auto& f = *static_cast<PageFrame*>(data);
    gtk_stack_set_visible_child(GTK_STACK(f.stack), GTK_WIDGET(f.view));
    gtk_widget_grab_focus(GTK_WIDGET(f.view));
    webkit_web_view_load_uri(f.view, f.watch.try_again().c_str());
}

void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& f = *static_cast<PageFrame*>(data);
    show_window(f);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    if (auto address = f.watch.after_end(g_get_monotonic_time())) {
        webkit_web_view_load_uri(view, address->c_str());
        return;
    }
    g_printerr(
        "pelvor: the page's process keeps ending; the window stops loading the page until asked to try "
        "again\n");
    show_stopped(f);
}

WebKitWebView* view_for_automation(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(config::kProductName).c_str());
    webkit_application_info_set_version(info, config::version.major, config::version.minor,
                                        config::version.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(view_for_automation), view);
}

class GtkWindowHost final : public shell::WindowHost {
public:
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        post_event(name, payload);
    }

    void create_app_context() override {
        files_.emplace(config::PageFiles::embedded());
        // Finding out whether the sandbox can run takes a process start; it overlaps GTK's.
        sandbox_ = std::async(std::launch::async, sandbox_available);
    }

    std::expected<void, std::string> build() override {
        if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
        return {};
    }

    int run(shell::App& app) override {
        const auto& args = app.args();
        // WebKit's WebDriver starts the program with this flag and then drives its one view.
        const bool automation = std::find(args.begin() + std::min<std::size_t>(1, args.size()), args.end(),
                                          "--automation") != args.end();
        const auto& conf = config::kMainWindow;

        bool storage_kept = true;
        WebKitWebContext* context =
            make_context(app.folders(), *files_, automation, sandbox_.get(), storage_kept);
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        if (!storage_kept) {
            WebKitUserScript* not_kept =
                webkit_user_script_new(kStorageNotKeptScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, not_kept);
            webkit_user_script_unref(not_kept);
        }
        // WebKitGTK binds no zoom keys of its own, so keyboard zoom stays off.
        WebKitSettings* settings = webkit_settings_new_with_settings(
            "enable-javascript", TRUE, "javascript-can-open-windows-automatically", FALSE,
            "enable-html5-local-storage", TRUE, "enable-back-forward-navigation-gestures", FALSE,
            "enable-developer-extras", FALSE, nullptr);
        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "user-content-manager", content, "settings", settings,
                                                  "is-controlled-by-automation", automation, nullptr));
        g_object_unref(settings);

        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), std::string(conf.title).c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), conf.width, conf.height);
        // The minimum is the web view's, so that it is the inner size.
        gtk_widget_set_size_request(GTK_WIDGET(view), conf.min_width, conf.min_height);
        if (GdkPixbuf* icon = window_icon()) {
            gtk_window_set_icon(GTK_WINDOW(window), icon);
            g_object_unref(icon);
        }
        // The page, and in its place the message of a window that stopped loading it.
        GtkWidget* stack = gtk_stack_new();
        StoppedMessage stopped = make_stopped_message();
        gtk_container_add(GTK_CONTAINER(stack), GTK_WIDGET(view));
        gtk_container_add(GTK_CONTAINER(stack), stopped.box);
        gtk_container_add(GTK_CONTAINER(window), stack);
        g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

        // A person's window always counts the page's ends over a minute; only a test may widen it.
        const std::int64_t ends_span =
            automation ? ends_span_us(std::getenv("PELVOR_AUTOMATION_RELOAD_SPAN")) : kEndsSpanUs;
        PageFrame frame{window, view, stack, stopped, PageWatch(ends_span), gtk_css_provider_new()};
        // This thread never waits for the lock a long job holds: then nothing is promised.
        frame.holds_review = [&app] {
            ScanState& scan = app.scan_state();
            std::unique_lock lock(scan.mutex, std::try_to_lock);
            return lock.owns_lock() && (!scan.roots.empty() || !scan.records.empty());
        };
        g_signal_connect(stopped.button, "clicked", G_CALLBACK(on_try_again), &frame);
        gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                       GTK_STYLE_PROVIDER(frame.window_ground),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        WebKitUserScript* ground =
            webkit_user_script_new(ground_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, ground);
        webkit_user_script_unref(ground);
        g_signal_connect(content, "script-message-with-reply-received::pelvorGround", G_CALLBACK(on_ground),
                         &frame);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "pelvorGround",
                                                                               nullptr);
        WebKitUserScript* language =
            webkit_user_script_new(kLanguageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, language);
        webkit_user_script_unref(language);
        g_signal_connect(content, "script-message-with-reply-received::pelvorLanguage",
                         G_CALLBACK(on_language), &frame);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "pelvorLanguage",
                                                                               nullptr);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_done), &frame);
        g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &frame);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_page_process_ended), &frame);

        EventChannel channel(view);
        open_event_channel(&channel);
        serve_page_requests(content, view, app, GTK_WINDOW(window), automation);
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &channel);
        // The page (or WebDriver ending its session) closing the view closes the window.
        g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
        watch_drags(view);
        if (automation)
            g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);

        // The window exists: the setup step runs before the page can send its first command.
        app.setup();
        webkit_web_view_load_uri(view,
                                 (std::string(kPageOrigin) + "/" + std::string(conf.start_page)).c_str());
        // The window shows once the page has said which ground it is drawn on, so that its
        // first frame is already in the stored theme; however long a busy machine takes to start
        // the page's process, no light frame comes first.
        gtk_main();

        open_event_channel(nullptr);
        g_object_unref(frame.window_ground);
        return 0;
    }

private:
    std::optional<config::PageFiles> files_;
    std::future<bool> sandbox_;
};

}  // namespace

std::unique_ptr<shell::WindowHost> make_window_host() { return std::make_unique<GtkWindowHost>(); }

}  // namespace pelvor::webview
