/*
 * Joins a SemanticVersion's numbers and optional parts into one string; app_version formats the
 * compiled-in version once and returns that string.
 */
#include "config/app_config.hpp"

namespace pelvor::config {

std::string format_version(const SemanticVersion& v) {
    std::string text =
        std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    // Example: 0.5.3 with pre-release "rc1" and build "7" gives "0.5.3-rc1+7".
    if (!v.pre_release.empty()) (text += "-") += v.pre_release;
    if (!v.build.empty()) (text += "+") += v.build;
    return text;
}

const std::string& app_version() {
    // Initialised on the first call only, so every later caller gets the same reference.
    static const std::string text = format_version(version);
    return text;
}

}  // namespace pelvor::config
