#include "webview/app_chooser.hpp"

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

namespace pelvor::webview {
namespace {

using json = nlohmann::ordered_json;

struct Pending {
    std::function<void(json)> done;
};

// The id the hand-off starts the application by; an entry without one (never listed by the
// chooser, but possible) is named by its file.
json chosen_entry(GAppInfo* app) {
    if (!app) return nullptr;
    if (const char* id = g_app_info_get_id(app)) return id;
    if (G_IS_DESKTOP_APP_INFO(app))
        if (const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app))) return file;
    return nullptr;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    json answer = nullptr;
    if (response == GTK_RESPONSE_OK) {
        GAppInfo* app = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog));
        answer = chosen_entry(app);
        if (app) g_object_unref(app);
    }
    auto done = std::move(pending->done);
    delete pending;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    done(std::move(answer));
}

}  // namespace

void show_app_chooser(GtkWindow* parent, const std::string& title, std::function<void(json)> done) {
    GtkWidget* dialog = gtk_app_chooser_dialog_new_for_content_type(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), kPhotoContentType);
    if (!title.empty()) {
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        // In place of the toolkit's line about one file type: the photos may be of any kind.
        gtk_app_chooser_dialog_set_heading(GTK_APP_CHOOSER_DIALOG(dialog), title.c_str());
    }
    // The default application, the ones that declare photos, and those for related types; not
    // every program on the computer.
    GtkWidget* list = gtk_app_chooser_dialog_get_widget(GTK_APP_CHOOSER_DIALOG(dialog));
    gtk_app_chooser_widget_set_show_default(GTK_APP_CHOOSER_WIDGET(list), TRUE);
    gtk_app_chooser_widget_set_show_recommended(GTK_APP_CHOOSER_WIDGET(list), TRUE);
    gtk_app_chooser_widget_set_show_fallback(GTK_APP_CHOOSER_WIDGET(list), TRUE);
    gtk_app_chooser_widget_set_show_other(GTK_APP_CHOOSER_WIDGET(list), FALSE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pending{std::move(done)});
    gtk_widget_show(dialog);
}

}  // namespace pelvor::webview
