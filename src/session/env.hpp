// What a command handler of the scan and the subsystems above it reaches: the managed state,
// the event channel to the page and the per-user folders.
#pragma once

#include "platform/folders.hpp"
#include "session/jobs.hpp"
#include "session/scan_state.hpp"
#include "util/emitter.hpp"

namespace pelvor {

struct Env {
    ScanState& scan;
    Cancel& cancel;
    Emitter& events;
    const platform::Folders& folders;
    // The one job at a time; none where nothing keeps count (a test, a benchmark).
    Jobs* jobs = nullptr;
};

}  // namespace pelvor
