// Starting another program with a list of arguments, never through a shell.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelvor::platform {

// The program that name stands for. A name without "/" is looked for in the folder of the
// running executable and then in each folder of PATH, in order (empty entries and the current
// folder are never searched); the first candidate that exists is taken. A name with "/" is
// taken as it is. Errors: "program path has no file name" (empty, or ending in "/") and
// "program not found".
std::expected<std::filesystem::path, std::string> find_program(std::string_view name);
// As find_program for a bare name, but searching PATH only.
std::expected<std::filesystem::path, std::string> find_on_path(std::string_view name);

// Starts program with args as its arguments (each one argument, in order; the program's own
// path goes first as usual), inheriting the environment, working folder and standard streams,
// and returns as soon as the process exists. Nobody waits for it; a background thread reaps it.
// Errors: "nul byte found in provided data", or the system's error text.
std::expected<void, std::string> spawn_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args);
// Starts program as spawn_detached does and waits up to `wait` for it to end: its exit status
// (128 and the signal's number for one ended by a signal), or none while it still runs, when a
// background thread reaps it later.
std::expected<std::optional<int>, std::string> spawn_and_wait(const std::filesystem::path& program,
                                                              const std::vector<std::string>& args,
                                                              std::chrono::milliseconds wait);

}  // namespace pelvor::platform
