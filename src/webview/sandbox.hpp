// Whether WebKit's web-process sandbox can run here.
#pragma once

namespace pelvor::webview {

// WebKit needs bubblewrap and xdg-dbus-proxy, and bubblewrap needs namespaces that some
// containers and kernels refuse; with the sandbox on and either missing, no page would load.
// Runs bubblewrap once to find out.
bool sandbox_available();

}  // namespace pelvor::webview
