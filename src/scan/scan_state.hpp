// The managed state shared by the scan, grouping, trash and project commands: one mutex around
// the last scan's (or import's) records and what hangs on them.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "photo/record.hpp"

namespace pelvor {

struct ScanState {
    std::mutex mutex;  // guards every field below
    std::vector<std::filesystem::path> skipped_files;  // cloud-only files the last scan left out
    std::vector<photo::Record> records;                 // last completed scan or import, in order
    std::vector<std::string> roots;                     // its roots, as received
    std::map<std::string, std::vector<float>> embeddings;            // photo path -> embedding
    std::map<std::string, std::vector<photo::Record>> trash_batches;  // batch id -> records taken out
};

// The request to stop a running scan or download; relaxed loads and stores only.
using Cancel = std::atomic<bool>;

}  // namespace pelvor
