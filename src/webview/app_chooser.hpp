// The desktop's application chooser, for the application that photos are handed to.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace pelvor::webview {

// The content type whose applications are offered: the one every photo editor opens.
inline constexpr const char* kPhotoContentType = "image/jpeg";

// Shows GTK's application chooser with the installed applications that open photos and returns
// at once; `done` gets null when cancelled, else the chosen application's desktop entry id.
void show_app_chooser(GtkWindow* parent, const std::string& title,
                      std::function<void(nlohmann::ordered_json)> done);

}  // namespace pelvor::webview
