// What the file layer answers: a value, or the system error that stopped the step.
#pragma once

#include <cerrno>
#include <expected>
#include <system_error>

namespace pelvor::util {

template <typename T = void>
using FileResult = std::expected<T, std::error_code>;

inline std::unexpected<std::error_code> file_error(int code) {
    return std::unexpected(std::error_code(code, std::system_category()));
}
// The error of the system call that just failed.
inline std::unexpected<std::error_code> last_file_error() { return file_error(errno); }

}  // namespace pelvor::util
