// Running work on the GTK thread from any thread.
#pragma once

#include <functional>

namespace pelvor::webview {

// Queues job for the GTK main loop and returns at once. Always goes through the loop, even from
// the GTK thread itself, so jobs run in the order they were posted. A job still queued when the
// loop ends never runs.
void post_to_gtk(std::function<void()> job);

}  // namespace pelvor::webview
