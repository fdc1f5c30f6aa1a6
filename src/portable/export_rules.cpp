/*
 * Turns a photo's path into a name below a scanned root by comparing split path components, then
 * decides per record whether it can travel, counting each one left out under exactly one reason.
 * classify_for_export calls relative_name, which relies on split and is_prefix; leave_out bumps
 * the counter matching the reason and names only the first kLeftOutNamed. The write_ functions put
 * those counters and names into a json answer.
 */
#include "portable/export_rules.hpp"

#include <vector>

#include "format/references.hpp"

namespace pelvor::portable {

namespace {

struct Components {
    bool absolute = false;
    std::vector<std::string_view> names;
};

// A path as the platform's path type splits it: repeated separators and "." parts drop out,
// except a leading "." of a relative path; ".." stays a component of its own.
Components split(std::string_view path) {
    Components out;
    out.absolute = !path.empty() && path.front() == '/';
    std::size_t start = 0;
    // The `<=` lets the text after the last slash, or the whole slashless path, become a name; a
    // trailing '/' yields an empty name, which is dropped. For example, "a//./b/" gives {"a","b"}.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const auto name = path.substr(start, slash - start);
        // The start == 0 test keeps "." only as the very first part: "./a" gives {".","a"}, while
        // "/./a" gives {"a"} and "a/." gives {"a"}.
        const bool leading_dot = name == "." && !out.absolute && out.names.empty() && start == 0;
        if (!name.empty() && (name != "." || leading_dot)) out.names.push_back(name);
        start = slash + 1;
    }
    return out;
}

std::string_view reason_name(LeftOut reason) {
    switch (reason) {
        case LeftOut::Library:
            return "library";
        case LeftOut::UnsafeName:
            return "unsafe_name";
        case LeftOut::OutsideRoots:
            return "outside_roots";
    }
    // A value outside the enum falls back to the same reason that counter() uses for it.
    return "outside_roots";
}

std::uint64_t& counter(ExportSkipped& skipped, LeftOut reason) {
    switch (reason) {
        case LeftOut::Library:
            return skipped.library;
        case LeftOut::UnsafeName:
            return skipped.unsafe_name;
        case LeftOut::OutsideRoots:
            break;
    }
    return skipped.outside_roots;
}

std::nullopt_t leave_out(const photo::Photo& photo, LeftOut reason, ExportSkipped& skipped) {
    ++counter(skipped, reason);
    // Every photo left out is counted, but only the first kLeftOutNamed in call order are named.
    if (skipped.named.size() < kLeftOutNamed) skipped.named.push_back({photo.path, reason});
    return std::nullopt;
}

bool is_prefix(const Components& root, const Components& path) {
    // An absolute root never holds a relative path, and the reverse also holds.
    if (root.absolute != path.absolute || root.names.size() > path.names.size()) return false;
    for (std::size_t i = 0; i < root.names.size(); ++i)
        if (root.names[i] != path.names[i]) return false;
    return true;
}

}  // namespace

std::optional<RelativeName> relative_name(std::string_view path, std::span<const std::string> roots) {
    const Components parts = split(path);
    std::optional<std::size_t> best;
    Components best_parts;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // Only a longer root string can replace the best one, so among equally long roots the
        // first wins. With roots "/p" and "/p/q", the path "/p/q/x" ends up with root 1 and the
        // name "x".
        if (best && roots[i].size() <= roots[*best].size()) continue;
        auto root_parts = split(roots[i]);
        if (!is_prefix(root_parts, parts)) continue;
        best = i;
        best_parts = std::move(root_parts);
    }
    if (!best) return std::nullopt;
    std::string joined;
    for (std::size_t i = best_parts.names.size(); i < parts.names.size(); ++i) {
        if (parts.names[i] == "..") return std::nullopt;
        if (!joined.empty()) joined += '/';
        joined += parts.names[i];
    }
    // A path equal to its root leaves no name.
    if (joined.empty()) return std::nullopt;
    return RelativeName{static_cast<std::uint32_t>(*best), std::move(joined)};
}

std::optional<RelativeName> classify_for_export(const photo::Photo& photo, std::span<const std::string> roots,
                                                ExportSkipped& skipped) {
    // Checks run in this order, so a library item outside every root counts only as library.
    if (photo.library) return leave_out(photo, LeftOut::Library, skipped);
    auto name = relative_name(photo.path, roots);
    if (!name) return leave_out(photo, LeftOut::OutsideRoots, skipped);
    // The reader applies the same test to every entry, so no file we write is refused for a name.
    if (!format::is_safe_relative_path(name->path)) return leave_out(photo, LeftOut::UnsafeName, skipped);
    return name;
}

void write_export_skipped(json& object, const ExportSkipped& skipped) {
    object["skipped"] = {{"library", skipped.library},
                         {"unsafe_name", skipped.unsafe_name},
                         {"outside_roots", skipped.outside_roots}};
}

void write_left_out(json& object, const ExportSkipped& skipped) {
    json named = json::array();
    for (const auto& p : skipped.named)
        named.push_back({{"path", p.path}, {"reason", reason_name(p.reason)}});
    object["left_out"] = std::move(named);
}

}  // namespace pelvor::portable
