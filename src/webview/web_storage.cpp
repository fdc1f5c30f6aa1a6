/*
 * Picks and creates the web view's data and cache folders under the platform folders. Either
 * folder unknown or unusable yields none.
 */
#include "webview/web_storage.hpp"

#include <unistd.h>

#include "util/folder_fd.hpp"

namespace pelvor::webview {
namespace {

bool usable_folder(const std::filesystem::path& folder) {
    // A folder that already exists still has to grant read, write and search rights to this
    // process.
    return util::make_folders(folder) && ::access(folder.c_str(), R_OK | W_OK | X_OK) == 0;
}

}  // namespace

std::optional<WebStorageFolders> web_storage_folders(const platform::Folders& folders) {
    if (!folders.app_data || !folders.local_data) return std::nullopt;
    WebStorageFolders out{*folders.app_data / "webview", *folders.local_data / "webview"};
    if (!usable_folder(out.data) || !usable_folder(out.cache)) return std::nullopt;
    return out;
}

}  // namespace pelvor::webview
