// The member of a group to keep, and in one word why: the builder's ranking of its members.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "grouping/photo_group.hpp"
#include "photo/record.hpp"

namespace pelvor::grouping {

struct Keeper {
    std::size_t suggested = 0;         // position within the member list
    std::optional<KeepReason> reason;  // none when nothing the reasons name sets it apart
};

// Ranks the members (at least one index, each inside `records`) by, in order: being on this
// computer (a missing photo is never kept over one that is here), the library flag, being a RAW
// file, pixel count, sharpness (only a clearly softer member ranks lower), a capture date over a
// file date, the later date, the older file; the last of the best is suggested. The reason names
// the first of these on which the runner-up falls behind, when it has a word: "recent" only for
// the later date.
Keeper choose_keeper(std::span<const photo::Record> records, const std::vector<std::size_t>& members);

}  // namespace pelvor::grouping
