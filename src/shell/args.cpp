/*
 * Reads typed command arguments from a JSON value. Every getter starts with find, which refuses a
 * bytes payload and reports a missing required key. The getter then checks the JSON type and
 * builds the full error text through error() and mismatch(). The optional getters treat an absent
 * key and a null value alike as empty, and otherwise hand over to the required getter, so each
 * kind has one type check. The secret getter and wipe_string_arg overwrite buffers that held
 * password text.
 */
#include "shell/args.hpp"

#include <limits>

namespace pelvor::shell {
namespace {

// Signed and unsigned integers both read as "integer"; a discarded value falls through to the
// generic "value".
std::string_view type_name(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "integer";
        case json::value_t::number_float:
            return "floating point number";
        case json::value_t::string:
            return "string";
        case json::value_t::array:
            return "array";
        case json::value_t::object:
            return "object";
        case json::value_t::binary:
            return "bytes";
        case json::value_t::discarded:
            break;
    }
    return "value";
}

// For example, 3.5 sent where text was wanted gives "invalid type: floating point number, expected
// a string"; the value itself never appears.
std::string mismatch(const json& found, std::string_view expected) {
    return "invalid type: " + std::string(type_name(found)) + ", expected " + std::string(expected);
}

constexpr std::string_view kAString = "a string";
constexpr std::string_view kAList = "a sequence of strings";
constexpr std::string_view kAU32 = "an unsigned 32-bit integer";

}  // namespace

std::string ArgReader::error(std::string_view key, std::string_view detail) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
           "`: " + std::string(detail);
}

// The bytes check comes first, so even an optional key fails on a bytes call. Arguments that are
// not an object act as if every key were absent.
Arg<const json*> ArgReader::find(std::string_view key, bool required) const {
    if (bytes_payload_) {
        return std::unexpected(error(key, "command " + std::string(command_) + " expected a value for key " +
                                              std::string(key) + " but the IPC call used a bytes payload"));
    }
    if (args_.is_object()) {
        if (auto it = args_.find(key); it != args_.end()) return &*it;
    }
    if (required) {
        return std::unexpected(
            error(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
    }
    return nullptr;
}

Arg<const std::string*> ArgReader::string_value(std::string_view key, bool required) const {
    auto v = find(key, required);
    if (!v) return std::unexpected(v.error());
    // A null under a required key is not treated as absent: it goes on to the type check and fails
    // as "invalid type: null, expected a string".
    if (*v == nullptr || (!required && (*v)->is_null())) return nullptr;
    if (!(*v)->is_string()) return std::unexpected(error(key, mismatch(**v, kAString)));
    return &(*v)->get_ref<const std::string&>();
}

Arg<std::string> ArgReader::text(std::string_view key) const {
    auto s = string_value(key, true);
    if (!s) return std::unexpected(s.error());
    return **s;
}

Arg<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
    auto s = string_value(key, false);
    if (!s) return std::unexpected(s.error());
    if (*s == nullptr) return std::optional<std::string>();
    return std::optional(**s);
}

Arg<std::optional<util::Secret>> ArgReader::optional_secret(std::string_view key) const {
    auto s = string_value(key, false);
    if (!s) return std::unexpected(s.error());
    if (*s == nullptr) return std::optional<util::Secret>();
    // Only this local copy is wiped; the string inside the JSON arguments is left as it is.
    std::string copy = **s;
    std::optional<util::Secret> secret(std::in_place, std::move(copy));
    util::secure_wipe(copy.data(), copy.capacity());  // a short text stays in the moved-from buffer
    return secret;
}

// One non-string item fails the whole list and the detail names that item's type; an empty array
// gives an empty list.
Arg<std::vector<std::string>> ArgReader::text_list(std::string_view key) const {
    auto v = find(key, true);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_array()) return std::unexpected(error(key, mismatch(**v, kAList)));
    std::vector<std::string> out;
    out.reserve((*v)->size());
    for (const auto& item : **v) {
        if (!item.is_string()) return std::unexpected(error(key, mismatch(item, kAString)));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Arg<std::optional<std::vector<std::string>>> ArgReader::optional_text_list(std::string_view key) const {
    auto v = find(key, false);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr || (*v)->is_null()) return std::optional<std::vector<std::string>>();
    // text_list looks the key up again; it is known to be present and not null here, so the
    // required lookup succeeds.
    auto list = text_list(key);
    if (!list) return std::unexpected(list.error());
    return std::optional(std::move(*list));
}

Arg<std::uint32_t> ArgReader::u32(std::string_view key) const {
    auto v = find(key, true);
    if (!v) return std::unexpected(v.error());
    const json& n = **v;
    // A float such as 3.0 is not a JSON integer and fails with the type mismatch. Among integers,
    // -1 fails as negative, 4294967296 fails as out of range, and 4294967295 passes.
    if (n.is_number_integer()) {
        if (!n.is_number_unsigned() && n.get<std::int64_t>() < 0) {
            return std::unexpected(
                error(key, "invalid value: negative integer, expected " + std::string(kAU32)));
        }
        if (n.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            return std::unexpected(
                error(key, "invalid value: integer out of range, expected " + std::string(kAU32)));
        }
        return static_cast<std::uint32_t>(n.get<std::uint64_t>());
    }
    return std::unexpected(error(key, mismatch(n, kAU32)));
}

Arg<std::optional<std::uint32_t>> ArgReader::optional_u32(std::string_view key) const {
    auto v = find(key, false);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr || (*v)->is_null()) return std::optional<std::uint32_t>();
    auto n = u32(key);
    if (!n) return std::unexpected(n.error());
    return std::optional(*n);
}

Arg<bool> ArgReader::boolean(std::string_view key) const {
    auto v = find(key, true);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_boolean()) return std::unexpected(error(key, mismatch(**v, "a boolean")));
    return (*v)->get<bool>();
}

// The names are compared exactly, so "Project" fails as an unknown variant.
Arg<portable::ExportMode> ArgReader::export_mode(std::string_view key) const {
    constexpr std::string_view kExpected = "one of `project`, `thumbnails`, `originals`";
    auto v = find(key, true);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_string()) return std::unexpected(error(key, mismatch(**v, kExpected)));
    const auto& s = (*v)->get_ref<const std::string&>();
    if (s == "project") return portable::ExportMode::Project;
    if (s == "thumbnails") return portable::ExportMode::Thumbnails;
    if (s == "originals") return portable::ExportMode::Originals;
    return std::unexpected(error(key, "invalid value: unknown variant, expected " + std::string(kExpected)));
}

// Wipes the whole capacity, not just the length, and then clears the string. Arguments that are
// not an object, an absent key or a non-string value are left untouched.
void wipe_string_arg(json& args, std::string_view key) {
    if (!args.is_object()) return;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return;
    auto& s = it->get_ref<std::string&>();
    util::secure_wipe(s.data(), s.capacity());
    s.clear();
}

}  // namespace pelvor::shell
