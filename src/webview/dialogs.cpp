/*
 * Reads the page's dialog options from JSON and opens GTK native file choosers set up from them,
 * reporting the choice through a callback. show configures the chooser, places it using
 * start_place, and parks the callback in a heap Pending handed to the "response" signal.
 * on_response turns the selected filenames into null, one path or a list, then releases Pending
 * and the dialog before calling done. Filter patterns come from extension_pattern, so extensions
 * match in any letter case.
 */
#include "webview/dialogs.hpp"

#include <gtk/gtk.h>

#include <cctype>

namespace pelvor::webview {
namespace {

using json = nlohmann::ordered_json;

// The fallback start folder whenever defaultPath gives no usable absolute folder.
std::filesystem::path home_folder() { return std::filesystem::path(g_get_home_dir()); }

void add_filters(GtkFileChooser* chooser, const DialogOptions& options) {
    for (const auto& f : options.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions)
            gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
}

void place(GtkFileChooser* chooser, const DialogOptions& options, bool saving) {
    auto start = start_place(options.default_path, home_folder());
    gtk_file_chooser_set_current_folder(chooser, start.folder.c_str());
    // With no name only the folder is set. When saving, the name fills the name field. When
    // opening, the file is preselected only if it exists, and the error_code form makes an
    // unreadable path skip selection instead of throwing.
    if (start.name.empty()) return;
    if (saving) {
        gtk_file_chooser_set_current_name(chooser, start.name.c_str());
    } else {
        auto file = start.folder / start.name;
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) gtk_file_chooser_select_filename(chooser, file.c_str());
    }
}

// Owns the page's callback until the response arrives; multiple is fixed at show time and is false
// for save dialogs.
struct Pending {
    std::function<void(json)> done;
    bool multiple;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        // The returned list and each string in it are newly allocated. Each string is freed after
        // it is copied into JSON, then the list itself is freed.
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        json paths = json::array();
        for (GSList* n = names; n; n = n->next) {
            paths.push_back(static_cast<char*>(n->data));
            g_free(n->data);
        }
        g_slist_free(names);
        // With multiple, an empty selection becomes null rather than [], so the page sees it as a
        // cancel. Otherwise the first path is the answer.
        if (pending->multiple)
            answer = paths.empty() ? json(nullptr) : paths;
        else if (!paths.empty())
            answer = paths.front();
    }
    // The callback is moved out so Pending can be deleted and the dialog released first; whatever
    // done does afterwards never touches either.
    auto done = std::move(pending->done);
    delete pending;
    g_object_unref(dialog);
    done(std::move(answer));
}

void show(GtkWindow* parent, GtkFileChooserAction action, const DialogOptions& options,
          std::function<void(json)> done) {
    // An empty title passes no title at all rather than an empty string.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title.empty() ? nullptr : options.title.c_str(), parent, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple && !saving);
    if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // Folder selection gets no filters, since the filters name file extensions.
    if (action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) add_filters(chooser, options);
    place(chooser, options, saving);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* pending = new Pending{std::move(done), options.multiple && !saving};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

// Null options give all defaults. A key that is absent or null keeps its default; a value of the
// wrong type fails with the key's name, e.g. {"multiple": "yes"} gives "invalid dialog options:
// multiple". One malformed filter or extension fails the whole read.
std::expected<DialogOptions, std::string> read_dialog_options(const json& options) {
    DialogOptions out;
    if (options.is_null()) return out;
    auto bad = [](std::string what) { return std::unexpected("invalid dialog options: " + what); };
    if (!options.is_object()) return bad("not an object");
    auto flag = [&](const char* key, bool& into) {
        auto it = options.find(key);
        // Returns false only for a key that is present, not null and of the wrong type.
        if (it == options.end() || it->is_null()) return true;
        if (!it->is_boolean()) return false;
        into = it->get<bool>();
        return true;
    };
    auto text = [&](const char* key, std::string& into) {
        auto it = options.find(key);
        if (it == options.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        into = it->get<std::string>();
        return true;
    };
    if (!flag("directory", out.directory)) return bad("directory");
    if (!flag("multiple", out.multiple)) return bad("multiple");
    if (!text("title", out.title)) return bad("title");
    if (!text("defaultPath", out.default_path)) return bad("defaultPath");
    if (auto it = options.find("filters"); it != options.end() && !it->is_null()) {
        if (!it->is_array()) return bad("filters");
        for (const auto& f : *it) {
            DialogFilter filter;
            if (!f.is_object() || !f.contains("name") || !f["name"].is_string() ||
                !f.contains("extensions") || !f["extensions"].is_array())
                return bad("filters");
            filter.name = f["name"].get<std::string>();
            for (const auto& e : f["extensions"]) {
                if (!e.is_string()) return bad("filters");
                filter.extensions.push_back(e.get<std::string>());
            }
            out.filters.push_back(std::move(filter));
        }
    }
    return out;
}

std::string extension_pattern(std::string_view extension) {
    while (extension.starts_with('.')) extension.remove_prefix(1);
    // Leading dots are stripped first, so ".jpg" and "..jpg" both become "jpg"; an empty
    // extension, or "*", matches every file.
    if (extension.empty() || extension == "*") return "*";
    std::string pattern = "*.";
    // Read as unsigned char so that isalpha, tolower and toupper get a non-negative value for
    // bytes above 127.
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            // Matched as itself, not as a wildcard.
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            // Digits and other characters are copied unchanged: "tar.gz" gives
            // "*.[tT][aA][rR].[gG][zZ]".
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

// "/data/pics", an existing folder, gives {"/data/pics", ""}. "/data/out.jpg" with /data existing
// gives {"/data", "out.jpg"}. A relative "out.jpg" gives {fallback, "out.jpg"}. Filesystem errors
// set ec and count as "not a directory".
StartPlace start_place(std::string_view default_path, const std::filesystem::path& fallback_folder) {
    if (default_path.empty()) return {fallback_folder, {}};
    std::filesystem::path given(default_path);
    std::error_code ec;
    if (given.is_absolute() && std::filesystem::is_directory(given, ec)) return {given, {}};
    auto name = given.filename().string();
    auto parent = given.parent_path();
    if (given.is_absolute() && std::filesystem::is_directory(parent, ec)) return {parent, name};
    return {fallback_folder, name};
}

void show_open_dialog(GtkWindow* parent, const DialogOptions& options, std::function<void(json)> done) {
    // The directory flag only picks the folder-select action; multiple still applies to it.
    show(parent, options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
         options, std::move(done));
}

void show_save_dialog(GtkWindow* parent, const DialogOptions& options, std::function<void(json)> done) {
    show(parent, GTK_FILE_CHOOSER_ACTION_SAVE, options, std::move(done));
}

}  // namespace pelvor::webview
