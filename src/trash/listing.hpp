// The batches found in the trash folder, as the trash screen shows them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/command.hpp"

namespace pelvor::trash {

struct TrashedPhoto {
    std::string stored_path;
    std::string preview;
    std::string original;
    std::string name;
    std::uint64_t size = 0;  // 0 when the stored file cannot be read
};

struct TrashBatch {
    std::string batch_id;
    std::int64_t when = 0;
    std::vector<TrashedPhoto> photos;
    std::uint64_t bytes = 0;
    std::filesystem::path folder;  // the folder as listed, which the id text may not spell exactly
};

// Every folder of the trash with a readable manifest, newest first; anything else is skipped
// silently. Never fails: a missing trash folder lists nothing.
std::vector<TrashBatch> list_trash_batches(const std::filesystem::path& trash);

json batches_json(const std::vector<TrashBatch>& batches);

}  // namespace pelvor::trash
