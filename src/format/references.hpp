// Checks that a manifest's references hold and that no stored path can leave its folder.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "format/container_error.hpp"
#include "format/manifest.hpp"

namespace pelvor::format {

// A relative path safe to join to a folder on any system: no absolute or drive form, no empty,
// "." or ".." component, no reserved device name, no component ending in a space or a dot.
std::expected<void, ContainerError> is_safe_relative_path(std::string_view path);

std::expected<void, ContainerError> check_manifest_references(const Manifest& manifest,
                                                              std::uint32_t blob_count);

}  // namespace pelvor::format
