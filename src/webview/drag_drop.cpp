#include "webview/drag_drop.hpp"

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "webview/events.hpp"

namespace pelvor::webview {
namespace {

using json = nlohmann::json;

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

struct DragState {
    bool entered = false;  // the paths of this drag have been asked for
    bool dropping = false;
    guint pending_leave = 0;
    int x = 0;
    int y = 0;
};

DragState& state() {
    static DragState s;
    return s;
}

json position(int x, int y) { return {{"x", x}, {"y", y}}; }

bool offers_uris(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    return false;
}

void cancel_pending_leave() {
    if (state().pending_leave) {
        g_source_remove(state().pending_leave);
        state().pending_leave = 0;
    }
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
    auto& s = state();
    cancel_pending_leave();
    s.x = x;
    s.y = y;
    if (!s.entered) {
        s.entered = true;
        // "enter" goes out when the paths arrive; until then nothing else is sent.
        if (offers_uris(context)) gtk_drag_get_data(widget, context, uri_list_atom(), time);
        else post_event(drag_drop_event, {{"type", "enter"}, {"paths", json::array()}, {"position", position(x, y)}});
    } else {
        post_event(drag_drop_event, {{"type", "over"}, {"position", position(x, y)}});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;  // WebKit never sees the drag
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer) {
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends "leave" right before "drop": wait a moment, and forget it if a drop follows.
    cancel_pending_leave();
    state().pending_leave = g_timeout_add(50, [](gpointer) -> gboolean {
        auto& s = state();
        s.pending_leave = 0;
        if (!s.dropping) {
            s.entered = false;
            post_event(drag_drop_event, {{"type", "leave"}});
        }
        return G_SOURCE_REMOVE;
    }, nullptr);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
    auto& s = state();
    cancel_pending_leave();
    s.dropping = true;
    s.x = x;
    s.y = y;
    if (offers_uris(context)) {
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
    } else {
        post_event(drag_drop_event, {{"type", "drop"}, {"paths", json::array()}, {"position", position(x, y)}});
        gtk_drag_finish(context, FALSE, FALSE, time);
        s = DragState{};
    }
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
             gpointer) {
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    auto& s = state();
    json paths = json::array();
    if (data && gtk_selection_data_get_length(data) > 0) {
        const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
        for (auto& p : paths_from_uri_list({bytes, static_cast<std::size_t>(gtk_selection_data_get_length(data))}))
            paths.push_back(std::move(p));
    }
    if (s.dropping) {
        post_event(drag_drop_event, {{"type", "drop"}, {"paths", paths}, {"position", position(s.x, s.y)}});
        gtk_drag_finish(context, !paths.empty(), FALSE, time);
        s = DragState{};
    } else if (s.entered) {
        post_event(drag_drop_event, {{"type", "enter"}, {"paths", paths}, {"position", position(s.x, s.y)}});
    }
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
    std::vector<std::string> paths;
    while (!uri_list.empty()) {
        auto end = uri_list.find('\n');
        auto line = uri_list.substr(0, end);
        uri_list = end == std::string_view::npos ? std::string_view{} : uri_list.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        std::string uri(line);
        if (char* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    return paths;
}

void watch_drags(WebKitWebView* view) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), nullptr);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), nullptr);
}

}  // namespace pelvor::webview
