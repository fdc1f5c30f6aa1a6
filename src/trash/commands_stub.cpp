// Placeholder answers until this subsystem's commands are built.
#include "trash/commands.hpp"

namespace pelvor::trash {
namespace { CommandResult not_ready() { return std::unexpected(std::string("not available yet")); } }
// Each of these four commands ignores its paths, batch id and Env and fails with the same text, so
// none answers kJobBusy or a prefixed JSON error.
CommandResult trash_photos_command(const std::vector<std::string>&, Env&) { return not_ready(); }
CommandResult list_trash_command(Env&) { return not_ready(); }
CommandResult empty_trash_command(Env&) { return not_ready(); }
CommandResult undo_trash_command(const std::string&, Env&) { return not_ready(); }
}
