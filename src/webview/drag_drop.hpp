// Files dragged over the window, reported to the page as the events "enter" (with paths),
// "over", "drop" (with paths) and "leave"; the web view itself never sees the drag, so it never
// opens a dropped file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace pelvor::webview {

// The local paths of a text/uri-list; other addresses are left out.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// The events go out through post_event under this name.
inline constexpr std::string_view drag_drop_event = "pelvor://drag-drop";

void watch_drags(WebKitWebView* view);

}  // namespace pelvor::webview
