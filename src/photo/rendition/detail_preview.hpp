#pragma once

#include <string>

#include "platform/folders.hpp"
#include "util/command.hpp"

namespace pelvor::photo {

// Task command: writes (or reuses) the upright detail JPEG of a photo and answers its path.
CommandResult detail_preview_command(const std::string& path, const platform::Folders& folders);

}  // namespace pelvor::photo
