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
    std::optional<KeepReason> reason;  // none when no criterion's words are true of the group
};

// Ranks the members (at least one index, each inside `records`) by, in order: being on this
// computer (a missing photo is never kept over one that is here), showing the very picture of the
// photo that would be kept were every file here when that one is missing (the same bytes, or the
// same photo hash and size in a lossless format), the library flag, being a RAW file, pixel
// count, sharpness (only a clearly softer member ranks lower), a capture date over a file date,
// the later date, the older file, and at last the higher sharpness score; the last of the best is
// suggested. Byte copies of one picture first stand as one, their best by all but the dates, which
// tell when a copy was made and not when its picture was taken: the older file of equal copies. The reason
// names the latest criterion that set the keeper above another member, and only one whose words are true of
// the group as shown: the keeper beats on that criterion itself every other member here (every other member
// when none is here), its byte copies aside, except for words that say it stands alone (the sharpest, the
// most recent, the oldest file, the only one here), which a byte copy as sharp, as recent, as old or as much
// here makes false. Without such a criterion there is no reason.
Keeper choose_keeper(std::span<const photo::Record> records, const std::vector<std::size_t>& members);

}  // namespace pelvor::grouping
