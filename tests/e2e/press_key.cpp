// Presses one key on the program's window as a person would, with the X test extension: for the
// window tests that reach what the window draws itself, beside its page, where WebDriver does not.
//
//   pelvor-press-key TITLE KEY
//
// Waits for a viewable top-level window titled TITLE, gives it the keyboard focus and presses and
// releases KEY (an X key name: Return, space, Tab). Ends with status 0 once the key has gone to the
// X server, 2 on wrong arguments, without a display or without the extension.
#include <X11/extensions/XTest.h>

#include <string>

#include "x_windows.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Display* d = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!d || !XTestQueryExtension(d, &event, &error, &major, &minor)) return 2;
    const KeyCode key = XKeysymToKeycode(d, XStringToKeysym(argv[2]));
    if (key == 0) return 2;
    const Window w = wait_for_window(d, argv[1]);
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
