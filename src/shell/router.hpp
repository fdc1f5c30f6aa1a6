// The command router: maps each command name from the page to its handler, reads its
// arguments, and runs it here (sync) or as a task.
#pragma once

#include <array>
#include <string_view>

#include "shell/app.hpp"

namespace pelvor::shell {

// Handles a command of the table: a sync command has answered when this returns, a task
// command has been started. Any other name returns false and leaves inv untouched; the caller
// answers it.
bool route_command(Invocation&& inv, App& app);

// Every command name the router knows, in no particular order.
extern const std::array<std::string_view, 27> kCommandNames;

}  // namespace pelvor::shell
