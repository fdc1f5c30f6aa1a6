// Reading a command's arguments from the page's JSON object. Every failure is the full argument
// error text. A detail names JSON types and expectations only, never the value that was sent,
// so no password (or path) is ever echoed back.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "portable/commands.hpp"
#include "util/command.hpp"
#include "util/secret.hpp"

namespace pelvor::shell {

template <class T>
using Arg = std::expected<T, std::string>;

class ArgReader {
public:
    ArgReader(std::string_view command, const json& args, bool bytes_payload)
        : command_(command), args_(args), bytes_payload_(bytes_payload) {}

    Arg<std::string> text(std::string_view key) const;
    Arg<std::optional<std::string>> optional_text(std::string_view key) const;
    Arg<std::optional<util::Secret>> optional_secret(std::string_view key) const;
    Arg<std::vector<std::string>> text_list(std::string_view key) const;
    Arg<std::optional<std::vector<std::string>>> optional_text_list(std::string_view key) const;
    Arg<std::uint32_t> u32(std::string_view key) const;
    Arg<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;
    Arg<bool> boolean(std::string_view key) const;
    Arg<portable::ExportMode> export_mode(std::string_view key) const;

private:
    // The value under key; nullptr when the key is absent (or the arguments are not an object).
    // Fails on a bytes payload, and on a missing required key.
    Arg<const json*> find(std::string_view key, bool required) const;
    // The text under key; nullptr when an optional key is absent or null.
    Arg<const std::string*> string_value(std::string_view key, bool required) const;
    std::string error(std::string_view key, std::string_view detail) const;

    std::string_view command_;
    const json& args_;
    bool bytes_payload_;
};

// Overwrites the text of args[key] when it is a string, then empties it.
void wipe_string_arg(json& args, std::string_view key);

}  // namespace pelvor::shell
