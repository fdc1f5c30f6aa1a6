// Placeholder answers until this subsystem's commands are built.
#include "photo/commands.hpp"

namespace pelvor::photo {
namespace { CommandResult not_ready() { return std::unexpected(std::string("not available yet")); } }
CommandResult detail_preview_command(const std::string&, const platform::Folders&) { return not_ready(); }
}
