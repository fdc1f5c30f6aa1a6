// Every command answers one JSON value or one error text.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace pelvor {

// Objects keep their keys in insertion order: answers list their fields in a fixed order.
using json = nlohmann::ordered_json;
using CommandResult = std::expected<json, std::string>;

// JSON text that is already written (e.g. thousands of photo objects) goes into an answer as it
// is, without being parsed and written again; dump_json copies it verbatim.
json raw_json(std::string text);
// Compact JSON text of a value; invalid UTF-8 in strings is replaced, never thrown on.
std::string dump_json(const json& value);

}  // namespace pelvor
