/*
 * Validates a manifest's structure. Each entry's path must be relative and stay inside its folder
 * on any system. Its root must exist, and each blob it names must exist and be named by no other
 * entry. Each group must have at least one member, a suggested index within range, and members
 * that are existing entries. Path checks walk the path one slash-separated component at a time.
 */
#include "format/references.hpp"

#include <vector>

namespace pelvor::format {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_reserved_device(std::string_view stem) {
    // The stem is compared regardless of case: "con", "Aux", "com1" and "LPT9" match; "COM0" and
    // "CONS" do not.
    if (stem.size() == 3) {
        const std::string s{upper(stem[0]), upper(stem[1]), upper(stem[2])};
        return s == "CON" || s == "PRN" || s == "AUX" || s == "NUL";
    }
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        const std::string s{upper(stem[0]), upper(stem[1]), upper(stem[2])};
        return s == "COM" || s == "LPT";
    }
    return false;
}

}  // namespace

std::expected<void, ContainerError> is_safe_relative_path(std::string_view path) {
    const auto unsafe = std::unexpected(ContainerError::unsafe_path());
    if (path.empty() || path.size() > 1024) return unsafe;
    if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return unsafe;
    if (path.front() == '/') return unsafe;
    // Refuses drive forms such as "C:" or "c:foo".
    if (path.size() >= 2 && path[1] == ':' && is_ascii_letter(path[0])) return unsafe;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view component =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // An empty component also catches a trailing slash or "a//b".
        if (component.empty() || component == "." || component == "..") return unsafe;
        // Only the part before the first dot is tested, so "nul.txt" and "NUL.tar.gz" are refused
        // too; ".b" tests an empty stem, which matches nothing.
        if (is_reserved_device(component.substr(0, component.find('.')))) return unsafe;
        // "a/b." and "a/b " are refused, while "a/.b" is allowed.
        if (component.back() == ' ' || component.back() == '.') return unsafe;
        if (slash == std::string_view::npos) return {};
        start = slash + 1;
    }
}

std::expected<void, ContainerError> check_manifest_references(const Manifest& m, std::uint32_t blob_count) {
    const auto unreadable = std::unexpected(ContainerError::unreadable());
    // Entries with no roots at all cannot point at a root.
    if (m.roots.empty() && !m.entries.empty()) return unreadable;
    // One flag per blob, so a blob named twice is refused, even as the thumbnail of one entry and
    // the original of another.
    std::vector<std::uint8_t> used(blob_count, 0);
    auto take = [&](const std::optional<std::uint32_t>& blob) {
        if (!blob) return true;
        if (*blob >= blob_count || used[*blob]) return false;
        used[*blob] = 1;
        return true;
    };
    for (const auto& e : m.entries) {
        if (auto safe = is_safe_relative_path(e.path); !safe) return safe;
        if (e.root >= m.roots.size()) return unreadable;
        if (!take(e.thumbnail) || !take(e.original)) return unreadable;
    }
    for (const auto& g : m.groups) {
        if (g.members.empty() || g.suggested >= g.members.size()) return unreadable;
        for (auto member : g.members)
            if (member >= m.entries.size()) return unreadable;
    }
    return {};
}

}  // namespace pelvor::format
