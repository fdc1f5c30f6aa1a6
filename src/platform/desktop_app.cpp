/*
 * Starts applications from desktop entries through GIO. The entry is loaded either as an id or as
 * a file, the paths are turned into a list of GFile objects, and GIO's launch hands them over.
 * RAII wrappers release the app info, and the list together with its files, on every return.
 */
#include "platform/desktop_app.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace pelvor::platform {
namespace {

constexpr std::string_view kSuffix = ".desktop";

// A NUL would cut short the C string that GIO receives.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using AppInfo = std::unique_ptr<GDesktopAppInfo, Unref>;

// The files as GIO takes them; freed with the list.
struct FileList {
    GList* head = nullptr;
    ~FileList() { g_list_free_full(head, g_object_unref); }
};

}  // namespace

bool is_desktop_entry(std::string_view name) {
    const auto slash = name.rfind('/');
    const auto file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // The file name must be longer than the suffix, so a bare ".desktop" is not an entry.
    return file.size() > kSuffix.size() && file.ends_with(kSuffix);
}

std::expected<void, std::string> launch_desktop_entry(std::string_view entry,
                                                      const std::vector<std::string>& paths) {
    if (has_nul(entry)) return std::unexpected(std::string("nul byte found in provided data"));
    for (const auto& p : paths)
        if (has_nul(p)) return std::unexpected(std::string("nul byte found in provided data"));
    const std::string name(entry);
    // A name holding a slash is read as a file path; any other is looked up as an entry id.
    AppInfo app(name.find('/') == std::string::npos ? g_desktop_app_info_new(name.c_str())
                                                    : g_desktop_app_info_new_from_filename(name.c_str()));
    if (!app) return std::unexpected(std::string("application not found"));

    FileList files;
    // Appended in reverse and turned round once: the list keeps the given order.
    for (const auto& p : paths) files.head = g_list_prepend(files.head, g_file_new_for_path(p.c_str()));
    files.head = g_list_reverse(files.head);

    GError* error = nullptr;
    if (!g_app_info_launch(G_APP_INFO(app.get()), files.head, nullptr, &error)) {
        // GIO may report failure without setting an error, hence the fixed text.
        std::string text = error ? error->message : "the application could not be started";
        g_clear_error(&error);
        return std::unexpected(std::move(text));
    }
    return {};
}

}  // namespace pelvor::platform
