// Grabs what the X screen shows of one top-level window, frame after frame, for the window tests
// that check the program's very first frames.
//
//   pelvor-frame-grabber TITLE
//
// It waits until no viewable top-level window titled TITLE is left (one of an earlier start may
// still be closing) and prints "ready". From then until its input closes, while there is such a
// window, it reads the screen's pixels under it and prints one line per frame: "frame N LIGHT",
// with LIGHT the share (0 to 1) of those pixels that are light (luminance above 0.75). It ends
// with status 2 without a display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "x_windows.hpp"

namespace {

// The share of light pixels of the screen under the window; negative when it cannot be read.
double light_share(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width <= 0 || a.height <= 0)
        return -1;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image) return -1;
    long light = 0, all = 0;
    for (int row = 0; row < a.height; row += 2) {
        for (int col = 0; col < a.width; col += 2) {
            const unsigned long p = XGetPixel(image, col, row);
            const double r = static_cast<double>((p >> 16) & 0xff), g = static_cast<double>((p >> 8) & 0xff),
                         b = static_cast<double>(p & 0xff);
            if ((0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0 > 0.75) ++light;
            ++all;
        }
    }
    XDestroyImage(image);
    return all > 0 ? static_cast<double>(light) / static_cast<double>(all) : -1;
}

// True once the standard input has closed.
bool input_closed() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char buffer[64];
    return read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    // A window that goes away between two questions is no error of ours.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string title = argv[1];
    while (find_window(d, title) != None) usleep(1000);
    std::printf("ready\n");
    std::fflush(stdout);
    long frame = 0;
    while (!input_closed()) {
        const Window w = find_window(d, title);
        if (w == None) {
            usleep(1000);
            continue;
        }
        const double share = light_share(d, w);
        if (share >= 0) {
            std::printf("frame %ld %.3f\n", ++frame, share);
            std::fflush(stdout);
        }
    }
    XCloseDisplay(d);
    return 0;
}
