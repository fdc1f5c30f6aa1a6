/*
 * Runs the shell app with its command-line arguments, on a window host when built with one, else
 * headless.
 */
#include "shell/app.hpp"
#ifdef PELVOR_HAVE_WINDOW
#include "webview/window_host.hpp"
#endif

int main(int argc, char** argv) {
#ifdef PELVOR_HAVE_WINDOW
    pelvor::shell::run_app(argc, argv, pelvor::webview::make_window_host());
#else
    pelvor::shell::run_app(argc, argv, pelvor::shell::make_headless_host());
#endif
}
