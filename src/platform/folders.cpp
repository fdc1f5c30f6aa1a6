/*
 * Works out the per-user folders from the XDG variables and HOME. xdg_base takes an absolute
 * variable, or else HOME joined with the default, and default_folders joins each result with the
 * application identifier. A folder stays unset when neither source is available. The Pictures
 * folder follows the user-dirs rules, and the executable's folder comes from /proc/self/exe.
 */
#include "platform/folders.hpp"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "util/file_ops.hpp"

namespace pelvor::platform {
namespace {

std::optional<std::filesystem::path> home() {
    const char* h = std::getenv("HOME");
    // An empty HOME counts as unset.
    if (h == nullptr || *h == '\0') return std::nullopt;
    return std::filesystem::path(h);
}

// An XDG base folder: the variable when it holds an absolute path, else HOME joined with the default.
std::optional<std::filesystem::path> xdg_base(const char* var, const char* fallback) {
    // A relative value is ignored and the default under HOME is used instead.
    if (const char* v = std::getenv(var); v != nullptr && v[0] == '/') return std::filesystem::path(v);
    if (auto h = home()) return *h / fallback;
    return std::nullopt;
}

}  // namespace

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, falls back to the working folder; if that fails too, the
    // result is an empty path.
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

Folders default_folders() {
    Folders f;
    // With neither the variable nor HOME, the field stays unset.
    if (auto d = xdg_base("XDG_DATA_HOME", ".local/share")) f.app_data = *d / kAppIdentifier;
    if (auto c = xdg_base("XDG_CACHE_HOME", ".cache")) f.local_data = *c / kAppIdentifier;
    if (auto c = xdg_base("XDG_CONFIG_HOME", ".config")) f.config = *c / kAppIdentifier;
    f.resources = executable_dir();
    return f;
}

std::vector<std::filesystem::path> own_folders(const Folders& folders) {
    std::vector<std::filesystem::path> out;
    for (const auto* folder : {&folders.app_data, &folders.local_data, &folders.config})
        if (*folder) out.push_back(**folder);
    return out;
}

std::optional<std::filesystem::path> restore_folder(const Folders& folders) {
    if (!folders.app_data) return std::nullopt;
    return *folders.app_data / "imported";
}

std::optional<std::filesystem::path> pictures_dir() {
    // XDG_PICTURES_DIR from the environment, else from user-dirs.dirs, as xdg-user-dir does.
    const auto expand = [](std::string v) -> std::optional<std::filesystem::path> {
        if (v.starts_with("$HOME")) {
            auto h = home();
            if (!h) return std::nullopt;
            // Drops the five characters of "$HOME": "$HOME/Pictures" becomes HOME + "/Pictures".
            return std::filesystem::path(h->string() + v.substr(5));
        }
        // Any other relative or variable-based value gives no folder.
        if (!v.starts_with("/")) return std::nullopt;
        return std::filesystem::path(v);
    };
    // An empty variable counts as unset.
    if (const char* v = std::getenv("XDG_PICTURES_DIR"); v != nullptr && *v) return expand(v);
    if (auto cfg = xdg_base("XDG_CONFIG_HOME", ".config")) {
        // Read through a check of its kind: a pipe of that name would keep the reader waiting.
        std::istringstream in(util::read_file(*cfg / "user-dirs.dirs").value_or(std::string()));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.starts_with("XDG_PICTURES_DIR=")) continue;
            // 17 is the length of "XDG_PICTURES_DIR=".
            auto v = line.substr(17);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            // The first matching line decides, even when expand rejects it: no fallback to
            // ~/Pictures follows.
            return expand(v);
        }
    }
    if (auto h = home()) return *h / "Pictures";
    return std::nullopt;
}

}  // namespace pelvor::platform
