// Every command answers one JSON value or one error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_fwd.hpp"

namespace pelvor {

using CommandResult = std::expected<json, std::string>;

// JSON text that is already written (e.g. thousands of photo objects) goes into an answer as it
// is, without being parsed and written again; dump_json copies it verbatim. Given as bytes, it
// is taken over without a copy.
json raw_json(std::string text);
json raw_json(std::vector<std::uint8_t> text);
// The text of a value that is raw JSON text as a whole, to be sent as it is without a copy.
std::optional<std::string_view> raw_text(const json& value);
// The same text moved out of the value, which is left empty.
std::optional<std::vector<std::uint8_t>> take_raw_text(json& value);

// An empty buffer with room for `size` bytes, to write a large answer's text into. It is the
// memory of an earlier answer given back through recycle_raw_text when one fits: its pages are
// in place already, whereas tens of megabytes of fresh memory fault in page by page, which costs
// several times the writing itself. One buffer is kept, the largest given back; an answer far
// smaller than it gets memory of its own, so the kept one stays for the next large answer.
std::vector<std::uint8_t> answer_buffer(std::size_t size);
// Takes the raw text out of an answer that has been sent, for a later answer_buffer; the value is
// left empty. A value that is not raw text is left as it is.
void recycle_raw_text(json& value);
// Compact JSON text of a value; invalid UTF-8 in strings is replaced, never thrown on.
std::string dump_json(const json& value);
// The same, appended to `out`: an answer of tens of megabytes is copied once, into its reply.
void append_json(const json& value, std::string& out);

// How deeply a request from the page may nest. Copying, comparing and writing a parsed value
// recurse once per level, so a deeper request could exhaust the stack of whichever thread
// touched it.
inline constexpr std::size_t kMaxRequestDepth = 512;
inline constexpr const char* kRequestTooDeep = "invalid request: the arguments nest deeper than 512 levels";

// Parses one request. Text that nests deeper than kMaxRequestDepth is refused before it is
// parsed (kRequestTooDeep); text that is not JSON gives a discarded value.
std::expected<json, std::string> parse_request(std::string_view text);

}  // namespace pelvor
