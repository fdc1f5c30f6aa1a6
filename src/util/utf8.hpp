// UTF-8 sequences, checked strictly: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace pelvor::util {

// The length of the valid UTF-8 sequence that starts at s[i] (i < s.size()), or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i);

}  // namespace pelvor::util
