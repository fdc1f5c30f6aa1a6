// Files dragged over the window, reported to the page as the events "enter" (with paths),
// "over", "drop" (with paths and, for each, whether it is a folder) and "leave"; the web view itself never
// sees the drag, so it never opens a dropped file.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace pelvor::webview {

// The local paths of a text/uri-list; other addresses are left out.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// The events go out through post_event under this name.
inline constexpr std::string_view kDragDropEvent = "pelvor://drag-drop";

// What one drag means for the page, apart from GTK. GTK reports "leave" also right before a
// drop, so a leave only counts once it has settled without a drop or a new motion.
class DragTracker {
public:
    explicit DragTracker(std::function<void(nlohmann::ordered_json)> send) : send_(std::move(send)) {}

    // Each answers whether the dragged paths must be asked for (paths_arrived follows).
    bool motion(int x, int y, bool offers_paths);
    bool drop(int x, int y, bool offers_paths);
    void paths_arrived(std::vector<std::string> paths);
    void leave() { leave_pending_ = true; }
    void leave_settled();
    bool dropping() const { return dropping_; }

private:
    void reset();

    std::function<void(nlohmann::ordered_json)> send_;
    bool entered_ = false;
    bool dropping_ = false;
    bool leave_pending_ = false;
    int x_ = 0;
    int y_ = 0;
};

void watch_drags(WebKitWebView* view);

}  // namespace pelvor::webview
