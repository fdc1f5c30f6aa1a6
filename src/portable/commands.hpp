/*
 * Declares the commands for portable project files: a look at a file's header, an export size
 * estimate, an export and an import. Each is given the shared Env and answers a CommandResult.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "session/env.hpp"
#include "util/command.hpp"
#include "util/secret.hpp"

namespace pelvor::portable {

// Which blobs travel besides the manifest: none for Project, thumbnails for Thumbnails, and both
// thumbnails and original files for Originals.
enum class ExportMode { Project, Thumbnails, Originals };

CommandResult peek_project_command(const std::string& path, Env& env);
CommandResult export_estimate_command(ExportMode mode, Env& env);
// Task commands. The password is wiped when the Secret goes out of scope.
CommandResult export_project_command(const std::string& dest, ExportMode mode, std::uint32_t threshold,
                                     const std::string& name, std::optional<util::Secret> password, Env& env);
CommandResult import_project_command(const std::string& path, std::optional<util::Secret> password,
                                     const std::optional<std::string>& search_root,
                                     const std::optional<std::string>& restore_root, Env& env);

}  // namespace pelvor::portable
