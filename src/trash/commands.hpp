#pragma once

#include <string>
#include <vector>

#include "session/env.hpp"
#include "util/command.hpp"

namespace pelvor::trash {

CommandResult trash_photos_command(const std::vector<std::string>& paths, Env& env);
CommandResult list_trash_command(Env& env);
CommandResult empty_trash_command(Env& env);
CommandResult undo_trash_command(const std::string& batch_id, Env& env);

}  // namespace pelvor::trash
