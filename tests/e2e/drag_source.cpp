// A file manager in miniature for the window tests: a small window offering files as a drag
// (text/uri-list), which drags them itself onto a point of the screen with the X test extension,
// the way a person would with the mouse, so that the program under test receives a real drag from
// another application.
//
//   pelvor-drag-source X Y PATH...
//
// Once its window is on screen, presses on it, moves to (X, Y) in screen coordinates and keeps
// moving there a little, so that a test can look at the window while the drag hovers, until a line
// (or the end) comes on its standard input; then releases. Ends with status 0 when the drop was
// accepted, 1 when it was refused or nothing took it, 2 on wrong arguments or without a display.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Drag {
    int target_x = 0, target_y = 0;
    std::vector<std::string> uris;
    GtkWidget* source = nullptr;
    // The scripted pointer: where it is, and how many ticks it has hovered over the target.
    double x = 0, y = 0;
    int hovered = 0;
    bool started = false, pressed = false, released = false;
    bool drop = false;  // the test said to
    int status = 1;
};

constexpr int kTickMs = 20;

Display* display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

void move_to(double x, double y) {
    XTestFakeMotionEvent(display(), -1, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                         CurrentTime);
    XFlush(display());
}

void button(bool down) {
    XTestFakeButtonEvent(display(), 1, down ? True : False, CurrentTime);
    XFlush(display());
}

// One step of the pointer every tick: press, travel, hover, release.
gboolean step(gpointer data) {
    auto& d = *static_cast<Drag*>(data);
    if (!d.pressed) {
        button(true);
        d.pressed = true;
        return G_SOURCE_CONTINUE;
    }
    const double dx = d.target_x - d.x, dy = d.target_y - d.y;
    const double left = std::hypot(dx, dy);
    if (left > 1) {
        const double along = std::min(1.0, 24.0 / left);
        d.x += dx * along;
        d.y += dy * along;
        move_to(d.x, d.y);
        return G_SOURCE_CONTINUE;
    }
    if (!d.drop) {
        // Small moves keep the drag reporting its position while it hovers.
        move_to(d.target_x + (d.hovered % 2), d.target_y);
        ++d.hovered;
        return G_SOURCE_CONTINUE;
    }
    move_to(d.target_x, d.target_y);
    button(false);
    d.released = true;
    return G_SOURCE_REMOVE;
}

gboolean start(GtkWidget*, GdkEvent*, gpointer data) {
    auto& d = *static_cast<Drag*>(data);
    if (d.started) return FALSE;
    d.started = true;
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(d.source), &ox, &oy);
    d.x = ox + gtk_widget_get_allocated_width(d.source) / 2.0;
    d.y = oy + gtk_widget_get_allocated_height(d.source) / 2.0;
    move_to(d.x, d.y);
    g_timeout_add(kTickMs, step, data);
    return FALSE;
}

// A line, or the end, on the standard input: the drag drops.
gboolean on_input(GIOChannel*, GIOCondition, gpointer data) {
    static_cast<Drag*>(data)->drop = true;
    return G_SOURCE_REMOVE;
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
    auto& d = *static_cast<Drag*>(user);
    std::vector<gchar*> list;
    for (auto& u : d.uris) list.push_back(u.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
}

void on_end(GtkWidget*, GdkDragContext* context, gpointer user) {
    auto& d = *static_cast<Drag*>(user);
    if (gdk_drag_drop_succeeded(context)) d.status = 0;
    gtk_main_quit();
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer user) {
    static_cast<Drag*>(user)->status = 1;
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || !gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "usage: pelvor-drag-source X Y PATH... (with a display)\n");
        return 2;
    }
    Drag d;
    d.target_x = std::atoi(argv[1]);
    d.target_y = std::atoi(argv[2]);
    for (int i = 3; i < argc; ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        if (!uri) {
            std::fprintf(stderr, "pelvor-drag-source: not an absolute path: %s\n", argv[i]);
            return 2;
        }
        d.uris.emplace_back(uri);
        g_free(uri);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // In the screen's lower right corner, away from the window under test.
    GdkRectangle screen{};
    gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
    gtk_window_move(GTK_WINDOW(window), screen.x + screen.width - 140, screen.y + screen.height - 140);

    d.source = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(d.source), gtk_label_new("files"));
    gtk_container_add(GTK_CONTAINER(window), d.source);
    const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(d.source, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(d.source, "drag-data-get", G_CALLBACK(on_data_get), &d);
    g_signal_connect(d.source, "drag-end", G_CALLBACK(on_end), &d);
    g_signal_connect(d.source, "drag-failed", G_CALLBACK(on_failed), &d);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // Once the window is on screen, where it was placed (no window manager moves it).
    g_signal_connect(window, "map-event", G_CALLBACK(start), &d);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &d);
    g_io_channel_unref(input);
    gtk_widget_show_all(window);
    gtk_main();
    return d.status;
}
