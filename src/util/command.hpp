// Every command answers one JSON value or one error text.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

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

// How deeply a request from the page may nest. Copying, comparing and writing a parsed value
// recurse once per level, so a deeper request could exhaust the stack of whichever thread
// touched it.
inline constexpr std::size_t kMaxRequestDepth = 512;
inline constexpr const char* kRequestTooDeep = "invalid request: the arguments nest deeper than 512 levels";

// Parses one request. Text that nests deeper than kMaxRequestDepth is refused before it is
// parsed (kRequestTooDeep); text that is not JSON gives a discarded value.
std::expected<json, std::string> parse_request(std::string_view text);

}  // namespace pelvor
