// Paths as text: each part that is not valid UTF-8 replaced by U+FFFD.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelvor::platform {

std::string path_text(const std::filesystem::path& p);
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Whether a path names the same place whatever the process's working folder: it begins with
// "/" and holds no NUL (which would cut it short).
bool is_full_path(std::string_view path);

// The path in one spelling: repeated separators, "." components and a trailing separator dropped
// ("/a//./b/" gives "/a/b", "./b" gives "b"). ".." stays: only the file system can tell where it
// leads when the component before it is a link.
std::string without_dot_parts(std::string_view path);

// The last component of a path, ignoring trailing separators and "." parts ("a/b/" gives "b");
// none for a root, an empty path, or a last component of "..".
std::optional<std::string> last_component(std::string_view path);
// The text after the last "." of the last component; none when there is no ".", or the only
// "." is the component's first character.
std::optional<std::string> extension(std::string_view path);

}  // namespace pelvor::platform
