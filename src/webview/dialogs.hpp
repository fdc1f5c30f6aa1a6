// The native open and save dialogs the page asks for.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace pelvor::webview {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for every file
};

struct DialogOptions {
    bool directory = false;
    bool multiple = false;
    std::string title;
    std::string default_path;
    std::vector<DialogFilter> filters;
};

// Reads the page's options object (keys directory, multiple, title, defaultPath, filters);
// absent keys keep their defaults. Errors: "invalid dialog options: " and what was wrong.
std::expected<DialogOptions, std::string> read_dialog_options(const nlohmann::ordered_json& options);

// A glob that matches the extension in any letter case: "jpg" gives "*.[jJ][pP][gG]".
std::string extension_pattern(std::string_view extension);

// Where a dialog opens: a given folder, or the folder of a given file path with that file's
// name; anything else opens in `fallback_folder` (with the name when one was given).
struct StartPlace {
    std::filesystem::path folder;
    std::string name;
};
StartPlace start_place(std::string_view default_path, const std::filesystem::path& fallback_folder);

// Shows the dialog and returns at once; `done` gets null when cancelled, else the path, or for
// an open dialog with `multiple` the list of paths.
void show_open_dialog(GtkWindow* parent, const DialogOptions& options,
                      std::function<void(nlohmann::ordered_json)> done);
void show_save_dialog(GtkWindow* parent, const DialogOptions& options,
                      std::function<void(nlohmann::ordered_json)> done);

}  // namespace pelvor::webview
