// The program's own configuration, compiled in: identity, version, the one window and the
// review settings. Nothing here changes while the program runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/folders.hpp"

namespace pelvor::config {

inline constexpr std::string_view kProductName = "Pelvor";
inline constexpr std::string_view kPackageName = "pelvor";
inline constexpr std::string_view kDescription = "Local-only photo cleanup: duplicates and blurry shots";
// Names the per-user folders (see platform::Folders).
inline constexpr std::string_view identifier = platform::kAppIdentifier;

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string_view pre_release;  // empty when none
    std::string_view build;        // empty when none
};

inline constexpr SemanticVersion version{0, 5, 3, {}, {}};

// "major.minor.patch", then "-pre" and "+build" when present.
std::string format_version(const SemanticVersion& v);
// The configured version as text; the same for the life of the process.
const std::string& app_version();

struct WindowConfig {
    std::string_view label;
    std::string_view start_page;  // a path inside the embedded page files
    std::string_view title;
    int width;  // inner size in logical pixels
    int height;
    int min_width;
    int min_height;
};

inline constexpr WindowConfig kMainWindow{"main", "index.html", "Pelvor", 1100, 760, 880, 600};

// What the page may load, sent with every file of the page: its own script, style sheet and fonts,
// images from itself and from the asset scheme (photos and previews), and nothing else. The page
// shows file and folder names from the disk and from project files, so no inline or evaluated
// script, no plugins, frames, workers, base changes, forms or outside connections.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' asset:; "
    "connect-src 'none'; media-src 'none'; object-src 'none'; frame-src 'none'; worker-src 'none'; "
    "manifest-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Where the user can review the product: the public review page, and the store entry used only
// by a store install (which this platform does not have).
inline constexpr std::string_view kReviewUrl = "https://www.trustpilot.com/review/pelvor.app";
inline constexpr std::string_view kStoreProductId = "9NPELVR05K3Q";
inline constexpr std::string_view kStoreReviewPrefix = "ms-windows-store://review/?ProductId=";

}  // namespace pelvor::config
