// Per-user folders on Linux: application data under $XDG_DATA_HOME, local data under
// $XDG_CACHE_HOME, settings under $XDG_CONFIG_HOME, each joined with the application identifier;
// resources beside the executable.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace pelvor::platform {

inline constexpr const char* kAppIdentifier = "app.pelvor.desktop";

struct Folders {
    std::optional<std::filesystem::path> app_data;               // holds "trash" and "imported"
    std::optional<std::filesystem::path> local_data;             // holds "previews" and "scans"
    std::filesystem::path resources;                             // holds "models"
    std::optional<std::filesystem::path> config = std::nullopt;  // the program's settings folder
};

// Reads the XDG variables (and HOME) now; folders are not created.
Folders default_folders();
// The program's own folders among them (data, local data, settings): what it keeps there is
// never one of the user's photos, so no walk of the user's folders enters them...
std::vector<std::filesystem::path> own_folders(const Folders& folders);
// ...except the folder that a project's originals are restored into when no other is chosen
// (data/"imported"): those are the user's photos.
std::optional<std::filesystem::path> restore_folder(const Folders& folders);
// The folder of the running executable.
std::filesystem::path executable_dir();
// The user's Pictures folder (XDG user directory), if it can be determined.
std::optional<std::filesystem::path> pictures_dir();

}  // namespace pelvor::platform
