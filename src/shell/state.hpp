// The shell's own managed state beside ScanState and Cancel.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace pelvor::shell {

// A project file named on the command line, waiting for the page to take it.
struct PendingOpen {
    std::mutex mutex;
    std::optional<std::string> path;  // exactly as it stood on the command line
};

}  // namespace pelvor::shell
