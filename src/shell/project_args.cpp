// The project file named on the command line, and the command that hands it to the page.
#include <sys/stat.h>

#include "platform/path_text.hpp"
#include "shell/commands.hpp"

namespace pelvor::shell {
namespace {

// The extension is exactly "pelvor", ASCII letters in any case, nothing else folded.
bool has_project_extension(std::string_view arg) {
    const auto ext = platform::extension(arg);
    if (!ext || ext->size() != 6) return false;
    constexpr std::string_view kWord = "pelvor";
    for (std::size_t i = 0; i < 6; ++i) {
        char c = (*ext)[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kWord[i]) return false;
    }
    return true;
}

// An existing file that is not a folder, links followed.
bool names_existing_file(const std::string& arg) {
    struct stat st;
    return ::stat(arg.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

void take_project_from_args(const std::vector<std::string>& args, PendingOpen& pending) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const auto& arg = args[i];
        // An argument that is not valid text cannot be handed to the page: skipped.
        if (!platform::is_valid_utf8(arg) || !has_project_extension(arg) || !names_existing_file(arg))
            continue;
        std::lock_guard lock(pending.mutex);
        pending.path = arg;
        return;
    }
}

CommandResult take_pending_project_command(PendingOpen& pending) {
    std::optional<std::string> taken;
    {
        std::lock_guard lock(pending.mutex);
        taken.swap(pending.path);
    }
    if (!taken) return json(nullptr);
    return json(std::move(*taken));
}

CommandResult cancel_scan_command(Cancel& cancel) {
    cancel.store(true, std::memory_order_relaxed);
    return json(nullptr);
}

}  // namespace pelvor::shell
