#pragma once

#include <string>
#include <system_error>

namespace pelvor::util {

// The system's message for an error code, then " (os error N)".
std::string system_error_text(int code);
// The same for a system error; the program's own errors (a move's, say) are their message.
inline std::string system_error_text(const std::error_code& ec) {
    return ec.category() == std::system_category() ? system_error_text(ec.value()) : ec.message();
}

}  // namespace pelvor::util
