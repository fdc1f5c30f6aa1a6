#include "webview/gtk_thread.hpp"

#include <glib.h>

namespace pelvor::webview {

void post_to_gtk(std::function<void()> job) {
    // g_main_context_invoke could run the job right here when the loop is between iterations,
    // which on another thread would call GTK off its thread; an idle source never does.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace pelvor::webview
