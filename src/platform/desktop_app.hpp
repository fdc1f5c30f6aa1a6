// Applications as the desktop knows them: by their desktop entries in the XDG application
// folders, started the way a file manager starts them.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pelvor::platform {

// True when `name` names a desktop entry rather than a program: an entry id such as
// "org.gimp.GIMP.desktop" (what the application chooser answers), or the path of such a file.
bool is_desktop_entry(std::string_view name);

// Opens `paths` with the application of the desktop entry `entry`: an id is looked up in the
// application folders of XDG_DATA_HOME and XDG_DATA_DIRS, a path is read as it is. The entry
// decides how the files are passed (its Exec line, or D-Bus activation), as for any file
// opened from the desktop; nobody waits for the application. Errors: "application not found",
// "nul byte found in provided data", or the text of the failed start.
std::expected<void, std::string> launch_desktop_entry(std::string_view entry,
                                                      const std::vector<std::string>& paths);

}  // namespace pelvor::platform
