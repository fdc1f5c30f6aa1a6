// Placeholder answers until this subsystem's commands are built.
#include "grouping/commands.hpp"

namespace pelvor::grouping {
namespace {
CommandResult not_ready() { return std::unexpected(std::string("not available yet")); }
}  // namespace
CommandResult photos_days_command(const std::string&, const std::vector<std::string>&, Env&) {
    return not_ready();
}
CommandResult photos_day_detail_command(const std::string&, const std::string&, Env&) { return not_ready(); }
}  // namespace pelvor::grouping
