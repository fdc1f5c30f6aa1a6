#pragma once

#include <string>
#include <system_error>

namespace pelvor::util {

// The system's message for an error code, then " (os error N)".
std::string system_error_text(int code);
// The same for an error number; the program's own errors (a move's, say) are their message.
inline std::string system_error_text(const std::error_code& ec) {
    const bool number = ec.category() == std::system_category() || ec.category() == std::generic_category();
    return number ? system_error_text(ec.value()) : ec.message();
}

}  // namespace pelvor::util
