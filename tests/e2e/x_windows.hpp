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
