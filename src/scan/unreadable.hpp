// What a scan could not read, as the page is told it with the event "scan-unanalysed": one entry
// {"path", "reason"} per file or folder, the photos that gave no picture first, then what the walk
// passed over, each in walk order. Reasons:
//   "damaged"               a photo that gave no picture: damaged, cut short, or not what its name says
//   "gone"                  a photo found by the walk that was no longer there when it was read
//                           (moved or deleted meanwhile): its record stays, marked missing
//   "no_permission"         a photo the user may not read
//   "folder_no_permission"  a folder the user may not open: nothing below it was looked at
//   "name_not_text"         a photo whose name, or the name of a folder above it, is not valid UTF-8
// A path is the path text (U+FFFD for each part that is not UTF-8): it is shown, and for the last
// reason it names no file that anything may act on.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "photo/record.hpp"
#include "scan/walk.hpp"
#include "util/json_fwd.hpp"

namespace pelvor::scan {

inline constexpr std::string_view kUnreadableEvent = "scan-unanalysed";
inline constexpr std::string_view kNoPermission = "no_permission";
inline constexpr std::string_view kGone = "gone";

// One record that gave no picture: its place in the records, and why, as far as opening its
// file again tells.
struct UnreadRecord {
    std::size_t index;
    std::string_view reason;
};

// The records that gave no picture, in their order.
std::vector<UnreadRecord> unread_records(std::span<const photo::Record> records);

// The event's payload.
json unreadable_list(std::span<const photo::Record> records, std::span<const UnreadRecord> unread,
                     std::span<const UnlistedEntry> unlisted);

}  // namespace pelvor::scan
