// What an export and its estimate share: the name of a photo relative to a scanned root, which
// records can travel in a project, and the counters of those left out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "photo/record.hpp"
#include "util/command.hpp"

namespace pelvor::portable {

struct RelativeName {
    std::uint32_t root = 0;  // index into the roots
    std::string path;        // '/' between components, never empty
    bool operator==(const RelativeName&) const = default;
};

// Why a photo is left out: a library item, a name a project cannot store, or no place below any
// scanned folder.
enum class LeftOut : std::uint8_t { Library, UnsafeName, OutsideRoots };

struct LeftOutPhoto {
    std::string path;
    LeftOut reason = LeftOut::OutsideRoots;
    bool operator==(const LeftOutPhoto&) const = default;
};

// How many of the photos left out an answer names: the first, in record order. The counters
// count them all; the estimate that names them runs under the scan's lock at every change of mode.
inline constexpr std::size_t kLeftOutNamed = 100;

struct ExportSkipped {
    std::uint64_t library = 0;
    std::uint64_t unsafe_name = 0;
    std::uint64_t outside_roots = 0;
    std::vector<LeftOutPhoto> named;  // the first kLeftOutNamed of them
};

// The photo's path below the longest root that holds it (the first of equally long ones),
// compared component by component; none when no root holds it, when the path is a root itself
// or when what follows the root climbs out with "..". Reads nothing from disk.
std::optional<RelativeName> relative_name(std::string_view path, std::span<const std::string> roots);

// The relative name a record travels under, or none, counting why it was left out.
std::optional<RelativeName> classify_for_export(const photo::Photo& photo, std::span<const std::string> roots,
                                                ExportSkipped& skipped);

// Adds "skipped": {"library", "unsafe_name", "outside_roots"} to the object.
void write_export_skipped(json& object, const ExportSkipped& skipped);

// Adds "left_out": [{"path", "reason"}] to the object, the photos `skipped` names, each reason
// the name of the counter that counts it.
void write_left_out(json& object, const ExportSkipped& skipped);

}  // namespace pelvor::portable
