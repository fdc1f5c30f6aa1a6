// Every command answers one JSON value or one error text.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace pelvor {

using json = nlohmann::json;
using CommandResult = std::expected<json, std::string>;

}  // namespace pelvor
