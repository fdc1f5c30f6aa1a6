// Where the web view keeps what the page stores (its preferences): a folder in the application
// data folder and one in the local data folder, each made when missing.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/folders.hpp"

namespace pelvor::webview {

struct WebStorageFolders {
    std::filesystem::path data;
    std::filesystem::path cache;
};

// Both folders, made with their parents, when each is a folder this process can write into;
// none otherwise (a per-user folder unknown, a file in the way, no right to write): the web view
// then keeps nothing beyond this run, as a folder it cannot use would end its processes.
std::optional<WebStorageFolders> web_storage_folders(const platform::Folders& folders);

}  // namespace pelvor::webview
