// The peak resident memory of a scan run in a child process of the benchmark (this same program,
// started with `arguments`), which prints its /proc/self/status "VmHWM:" line when done: a scan's
// peak cannot be read in a process that has already made other scans.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelvor::bench {

// MiB, or nothing when the child could not start or failed. A child that also prints an
// "unmeasured:" line tells `unmeasured` how many photos its scan left without measures.
inline std::optional<double> child_peak_mib(const std::string& arguments,
                                            std::optional<long>* unmeasured = nullptr) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    std::FILE* child = ::popen(("'" + self.string() + "' " + arguments).c_str(), "r");
    if (!child) return std::nullopt;
    std::optional<double> peak;
    char line[256];
    while (std::fgets(line, sizeof line, child))
        if (std::string_view(line).starts_with("VmHWM:"))
            peak = std::atof(line + 6) / 1024.0;  // KiB
        else if (unmeasured && std::string_view(line).starts_with("unmeasured:"))
            *unmeasured = std::atol(line + 11);
    if (::pclose(child) != 0) return std::nullopt;
    return peak;
}

}  // namespace pelvor::bench
