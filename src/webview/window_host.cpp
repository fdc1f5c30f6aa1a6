#include "webview/window_host.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <future>
#include <optional>
#include <string>

#include "config/app_config.hpp"
#include "config/page_files.hpp"
#include "platform/folders.hpp"
#include "webview/bridge.hpp"
#include "webview/drag_drop.hpp"
#include "webview/events.hpp"
#include "webview/icon.hpp"
#include "webview/sandbox.hpp"
#include "webview/schemes.hpp"

namespace pelvor::webview {
namespace {

WebKitWebContext* make_context(const platform::Folders& folders, const config::PageFiles& files,
                               bool automation, bool sandbox) {
    WebKitWebsiteDataManager* data = nullptr;
    if (folders.app_data && folders.local_data) {
        // Local storage (the page's preferences) lives in the application data folder and
        // survives restarts.
        auto base = (*folders.app_data / "webview").string();
        auto cache = (*folders.local_data / "webview").string();
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr);
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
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

        WebKitWebContext* context = make_context(app.folders(), *files_, automation, sandbox_.get());
        WebKitUserContentManager* content = webkit_user_content_manager_new();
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
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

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
        gtk_widget_show_all(window);
        gtk_widget_grab_focus(GTK_WIDGET(view));
        gtk_main();

        open_event_channel(nullptr);
        return 0;
    }

private:
    std::optional<config::PageFiles> files_;
    std::future<bool> sandbox_;
};

}  // namespace

std::unique_ptr<shell::WindowHost> make_window_host() { return std::make_unique<GtkWindowHost>(); }

}  // namespace pelvor::webview
