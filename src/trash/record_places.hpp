// The records a trashing takes out of the session's list and a put-back returns: each goes back
// to the place it had, among the records still there, so that the same photos give the list
// (and so the groups) they gave before the move.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "session/scan_state.hpp"
#include "trash/batch.hpp"

namespace pelvor::trash {

// Takes every record whose path is in `paths` out of the list into the batch, each with its
// place. The caller holds the state's lock.
void take_into_batch(ScanState& scan, const std::string& batch_id,
                     const std::unordered_set<std::string_view>& paths);

// Returns the batch's records whose paths are in `paths` (all of them when none is given) to
// the list, each at its former place; given all of them, the batch is forgotten. Records the
// batch holds without places (none are known for them) go at the end. The caller holds the
// state's lock.
void return_from_batch(ScanState& scan, const std::string& batch_id,
                       const std::unordered_set<std::string_view>* paths = nullptr);

// What a put-back wrote becomes each photo's last seen look, so that the next move takes the photo
// as the one reviewed. The caller holds the state's lock.
void note_put_back(ScanState& scan, const PutBack& back);

}  // namespace pelvor::trash
