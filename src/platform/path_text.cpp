/*
 * Path helpers that work on text alone and never touch the file system. util::utf8_sequence gives
 * the length of a valid UTF-8 sequence at a position, or 0, and the checks and lossy conversion
 * are built on it. The rest normalises paths and picks out components by splitting on "/".
 */
#include "platform/path_text.hpp"

#include "util/utf8.hpp"

namespace pelvor::platform {
using util::utf8_sequence;

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto n = utf8_sequence(s, i);
        // A single invalid position makes the whole text invalid.
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto n = utf8_sequence(s, i);
        if (n == 0) {
            // The UTF-8 bytes of U+FFFD, added once per bad byte: two stray bytes give two
            // replacement characters.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string path_text(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

bool is_full_path(std::string_view path) {
    return path.starts_with('/') && path.find('\0') == std::string_view::npos;
}

std::string without_dot_parts(std::string_view path) {
    const bool full = path.starts_with('/');
    std::string out = full ? "/" : "";
    // Running up to start == size also handles the part after the last slash; "/a//./b/" splits
    // into "", "a", "", ".", "b", "" and gives "/a/b".
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const auto part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") {
            if (!out.empty() && out.back() != '/') out += '/';
            out += part;
        }
        start = slash + 1;
    }
    // A path made only of "." parts, such as "./.", gives "." rather than empty text; an empty
    // path stays empty, and "/" stays "/".
    return out.empty() && !path.empty() ? "." : out;
}

std::optional<std::string> last_component(std::string_view path) {
    std::size_t end = path.size();
    while (true) {
        while (end > 0 && path[end - 1] == '/') --end;
        if (end == 0) return std::nullopt;
        std::size_t start = path.rfind('/', end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        const auto comp = path.substr(start, end - start);
        // Steps over a "." component, so "a/b/." gives "b".
        if (comp == ".") {
            end = start;
            continue;
        }
        if (comp == "..") return std::nullopt;
        return std::string(comp);
    }
}

std::optional<std::string> extension(std::string_view path) {
    const auto name = last_component(path);
    if (!name) return std::nullopt;
    const auto dot = name->rfind('.');
    // A leading dot alone, as in ".bashrc", is no extension; "a.tar.gz" gives "gz", and "file."
    // gives empty text.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name->substr(dot + 1);
}

}  // namespace pelvor::platform
