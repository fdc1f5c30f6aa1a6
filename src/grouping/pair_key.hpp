// The key that joins the RAW and JPEG files of one shot: the folder and the lower-cased stem.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelvor::grouping {

struct PairKey {
    std::string folder;  // the parent folder, one "/" between components, "." steps dropped
    std::string stem;    // the file stem as text, lower-cased by the full Unicode rules
    bool operator==(const PairKey&) const = default;
};

// None when the path has no parent folder or no file name, or the lower-cased stem is empty.
std::optional<PairKey> pair_key(std::string_view path);

}  // namespace pelvor::grouping
