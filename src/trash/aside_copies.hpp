// Where the trash's moves put the copies of the photos they set aside, for the sweep that finds a
// set-aside photo after a kill (util::AsideCopies): it deletes one only when a whole copy of its
// bytes stands there.
#pragma once

#include <filesystem>

#include "util/temporaries.hpp"

namespace pelvor::trash {

// For a photo's own folder, the batch files whose entries name a photo of that name there; for a
// batch folder of `trash`, the places its entries name for a photo of that stored name. A place
// on a network file system is left out: a share that stopped answering would hold the sweep.
util::AsideCopies aside_copies_in(std::filesystem::path trash);

}  // namespace pelvor::trash
