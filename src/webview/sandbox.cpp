/*
 * Probes whether bubblewrap can run here. Both programs must be found on the PATH. A trivial
 * command is then run under bubblewrap with every namespace unshared; the probe succeeds only if
 * that exits normally with status 0.
 */
#include "webview/sandbox.hpp"

#include <glib.h>

namespace pelvor::webview {

bool sandbox_available() {
    gchar* bwrap = g_find_program_in_path("bwrap");
    gchar* proxy = g_find_program_in_path("xdg-dbus-proxy");
    bool ok = bwrap && proxy;
    if (ok) {
        // The root is bound read-only and `true` is run, so the test does nothing but set up the
        // namespaces.
        const gchar* argv[] = {bwrap,           "--ro-bind",         "/",    "/",
                               "--unshare-all", "--die-with-parent", "true", nullptr};
        gint status = -1;
        ok = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                   G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
             g_spawn_check_wait_status(status, nullptr);
    }
    // g_free accepts the null that a program not found leaves.
    g_free(bwrap);
    g_free(proxy);
    return ok;
}

}  // namespace pelvor::webview
