// What the window tests' X tools share: finding the program's window on the screen.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

// The viewable top-level window titled `title`, or None.
inline Window find_window(Display* d, const std::string& title) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    Window found = None;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n)) return None;
    for (unsigned i = 0; i < n && found == None; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Waits for the viewable top-level window titled `title` without polling: every top-level window,
// and each one made later, tells us of its mapping and of changes to its properties (the title is
// one), and the windows are looked at again after each such event.
inline Window wait_for_window(Display* d, const std::string& title) {
    // A window that goes away between two questions is no error of ours.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, root, &root_return, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) XSelectInput(d, children[i], PropertyChangeMask);
        if (children) XFree(children);
    }
    XSync(d, False);
    for (Window w = find_window(d, title); w == None; w = find_window(d, title)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == CreateNotify) XSelectInput(d, e.xcreatewindow.window, PropertyChangeMask);
    }
    return find_window(d, title);
}
