// Clicks on the program's window as a person would, with the X test extension: the pointer moves
// to a point of the window and its first button goes down and up there, whatever the page beneath
// is doing at that moment.
//
//   pelvor-click-at TITLE X Y
//
// Waits for a viewable top-level window titled TITLE and clicks at (X, Y) in its own coordinates
// (the page's CSS pixels: the web view fills the window, at a scale of 1). Ends with status 0 once
// the click has gone to the X server, 2 on wrong arguments, without a display or without the
// extension.
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <string>

#include "x_windows.hpp"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    Display* d = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!d || !XTestQueryExtension(d, &event, &error, &major, &minor)) return 2;
    const Window w = wait_for_window(d, argv[1]);
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), std::atoi(argv[2]), std::atoi(argv[3]), &x, &y, &child);
    XRaiseWindow(d, w);
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
