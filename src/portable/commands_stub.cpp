// Placeholder answers until this subsystem's commands are built.
#include "portable/commands.hpp"

namespace pelvor::portable {
namespace { CommandResult not_ready() { return std::unexpected(std::string("not available yet")); } }
// Each of these four commands answers the same error, "not available yet", whatever arguments it
// is given, so a caller sees the same failure from every one.
CommandResult peek_project_command(const std::string&, Env&) { return not_ready(); }
CommandResult export_estimate_command(ExportMode, Env&) { return not_ready(); }
CommandResult export_project_command(const std::string&, ExportMode, std::uint32_t, const std::string&, std::optional<util::Secret>, Env&) { return not_ready(); }
CommandResult import_project_command(const std::string&, std::optional<util::Secret>, const std::optional<std::string>&, const std::optional<std::string>&, Env&) { return not_ready(); }
}
