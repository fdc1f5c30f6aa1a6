#pragma once

#include <string>
#include <system_error>

namespace pelvor::util {

// The system's message for an error code, then " (os error N)".
std::string system_error_text(int code);
inline std::string system_error_text(const std::error_code& ec) { return system_error_text(ec.value()); }

}  // namespace pelvor::util
