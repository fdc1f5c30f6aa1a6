// Handing photos to another program, and the user's Pictures folder.
#include <sys/stat.h>

#include "platform/desktop_app.hpp"
#include "platform/folders.hpp"
#include "platform/path_text.hpp"
#include "platform/spawn.hpp"
#include "shell/commands.hpp"

namespace pelvor::shell {

CommandResult share_to_app_command(const std::string& app_path, const std::vector<std::string>& paths) {
    if (paths.empty()) return json(nullptr);
    // An application chosen in the desktop's chooser comes as its desktop entry; a program
    // chosen by its path before is started as it always was.
    if (platform::is_desktop_entry(app_path)) {
        if (auto launched = platform::launch_desktop_entry(app_path, paths); !launched)
            return std::unexpected(launched.error());
        return json(nullptr);
    }
    auto program = platform::find_program(app_path);
    if (!program) return std::unexpected(program.error());
    // Each path is one argument of the new process; no shell ever sees them.
    if (auto started = platform::spawn_detached(*program, paths); !started)
        return std::unexpected(started.error());
    return json(nullptr);
}

CommandResult default_photos_library_path_command() {
    const auto dir = platform::pictures_dir();
    if (!dir) return json(nullptr);
    struct stat st;
    if (::stat(dir->c_str(), &st) != 0) return json(nullptr);
    return json(platform::path_text(*dir));
}

}  // namespace pelvor::shell
