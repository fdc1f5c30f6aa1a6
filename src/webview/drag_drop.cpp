/*
 * Takes over the web view's GTK drag signals so the view never handles a drop itself, and turns
 * them into page events through DragTracker. The handlers share one process-wide WindowDrag. They
 * request text/uri-list data when the tracker needs paths, delay each leave by 50 ms so a leave
 * just before a drop is dropped, and finish a drop once its data arrives. paths_from_uri_list
 * turns that data into local paths.
 */
#include "webview/drag_drop.hpp"

#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include "webview/events.hpp"

namespace pelvor::webview {
namespace {

using json = nlohmann::ordered_json;

json position(int x, int y) { return {{"x", x}, {"y", y}}; }

// Which of the dropped paths are folders (links followed), in their order: only folders can be
// scanned, and the page says so of the rest without losing what it shows.
json folder_flags(const std::vector<std::string>& paths) {
    json flags = json::array();
    for (const auto& p : paths) {
        struct stat st {};
        // stat follows links, and a path that cannot be stat-ed counts as not a folder:
        // ["/photos", "/a.jpg"] gives [true, false].
        flags.push_back(::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    }
    return flags;
}

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uris(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    return false;
}

// The one window's drag, on the GTK thread.
struct WindowDrag {
    DragTracker tracker{[](json event) { post_event(kDragDropEvent, event); }};
    guint leave_timer = 0;
    // Compared in on_data so that only the drop's own data request finishes the drag, not an
    // earlier one made for "enter".
    GdkDragContext* dropped = nullptr;  // waiting for its paths
    guint drop_time = 0;

    void stop_leave_timer() {
        if (leave_timer) g_source_remove(leave_timer);
        leave_timer = 0;
    }
};

WindowDrag& drag() {
    // Created on first use and kept for the process; every watched view shares this one state.
    static WindowDrag d;
    return d;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
    auto& d = drag();
    d.stop_leave_timer();
    // True only on the first motion of a drag that offers a URI list; "enter" is then sent when
    // the data arrives.
    if (d.tracker.motion(x, y, offers_uris(context)))
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
    // Copy is reported even when no URI list is offered.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;  // WebKit never sees the drag
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer) {
    // Stopping the emission keeps WebKit's own drag-leave handling from running.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    auto& d = drag();
    d.stop_leave_timer();
    d.tracker.leave();
    // If a motion or a drop comes within 50 ms, the timer is removed and leave_pending_ is
    // cleared, so no "leave" is sent.
    d.leave_timer = g_timeout_add(
        50,
        [](gpointer) -> gboolean {
            // Cleared because returning G_SOURCE_REMOVE destroys the source, and a later
            // stop_leave_timer must not remove an id that is already gone.
            drag().leave_timer = 0;
            drag().tracker.leave_settled();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
    auto& d = drag();
    d.stop_leave_timer();
    if (d.tracker.drop(x, y, offers_uris(context))) {
        d.dropped = context;
        d.drop_time = time;
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
    } else {
        // The tracker has already sent a "drop" with no paths; the drag is finished as failed.
        gtk_drag_finish(context, FALSE, FALSE, time);
    }
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
             guint time, gpointer) {
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    // A failed transfer can report a length below one; it is treated as no paths.
    if (data && gtk_selection_data_get_length(data) > 0) {
        const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
        paths = paths_from_uri_list({bytes, static_cast<std::size_t>(gtk_selection_data_get_length(data))});
    }
    auto& d = drag();
    const bool was_drop = d.tracker.dropping() && d.dropped == context;
    // A drop succeeds only when at least one local path came through.
    const bool accepted = !paths.empty();
    d.tracker.paths_arrived(std::move(paths));
    if (was_drop) {
        gtk_drag_finish(context, accepted, FALSE, time);
        d.dropped = nullptr;
    }
}

}  // namespace

// Every motion after the first sends "over", even while the paths for "enter" are still on their
// way.
bool DragTracker::motion(int x, int y, bool offers_paths) {
    leave_pending_ = false;
    x_ = x;
    y_ = y;
    if (entered_) {
        send_({{"type", "over"}, {"position", position(x, y)}});
        return false;
    }
    entered_ = true;
    // "enter" carries the paths, so it waits for them.
    if (offers_paths) return true;
    send_({{"type", "enter"}, {"paths", json::array()}, {"position", position(x, y)}});
    return false;
}

bool DragTracker::drop(int x, int y, bool offers_paths) {
    leave_pending_ = false;
    dropping_ = true;
    x_ = x;
    y_ = y;
    // Without a URI list, a "drop" with empty paths is sent at once and the state is reset.
    if (offers_paths) return true;
    paths_arrived({});
    return false;
}

// During a drop this sends "drop" and resets. After an enter it sends "enter". Otherwise, for
// example when data arrives after a leave reset, nothing is sent.
void DragTracker::paths_arrived(std::vector<std::string> paths) {
    if (dropping_) {
        send_({{"type", "drop"},
               {"paths", paths},
               {"folders", folder_flags(paths)},
               {"position", position(x_, y_)}});
        reset();
    } else if (entered_) {
        send_({{"type", "enter"}, {"paths", paths}, {"position", position(x_, y_)}});
    }
}

void DragTracker::leave_settled() {
    if (!leave_pending_ || dropping_) return;
    send_({{"type", "leave"}});
    reset();
}

void DragTracker::reset() {
    entered_ = false;
    dropping_ = false;
    leave_pending_ = false;
}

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

// No user data is passed; all handlers work through the shared drag().
void watch_drags(WebKitWebView* view) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), nullptr);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), nullptr);
}

}  // namespace pelvor::webview
