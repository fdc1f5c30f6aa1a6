// The program's one window: GTK 3 with a WebKit web view showing the embedded page.
#pragma once

#include <memory>

#include "shell/app.hpp"

namespace pelvor::webview {

std::unique_ptr<shell::WindowHost> make_window_host();

}  // namespace pelvor::webview
