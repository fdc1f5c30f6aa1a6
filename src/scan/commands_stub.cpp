// Placeholder answers until this subsystem's commands are built.
#include "scan/commands.hpp"

namespace pelvor::scan {
namespace { CommandResult not_ready() { return std::unexpected(std::string("not available yet")); } }
CommandResult scan_folder_command(const std::vector<std::string>&, Env&) { return not_ready(); }
}
