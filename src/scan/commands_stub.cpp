// Placeholder answers until this subsystem's commands are built.
#include "scan/commands.hpp"

namespace pelvor::scan {
namespace { CommandResult not_ready() { return std::unexpected(std::string("not available yet")); } }
CommandResult scan_folder_command(const std::vector<std::string>&, Env&) { return not_ready(); }
CommandResult download_offline_command(Env&) { return not_ready(); }
CommandResult offline_set_command(Env&) { return not_ready(); }
CommandResult include_photos_in_scan_command(const std::string&, const std::vector<std::string>&, Env&) { return not_ready(); }
}
