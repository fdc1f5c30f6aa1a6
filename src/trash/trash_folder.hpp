// Where the trash lies, how its batch folders are named, and the tidying of what killed runs
// left in it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/folders.hpp"

namespace pelvor::trash {

// The application data folder joined with "trash"; creates nothing.
std::expected<std::filesystem::path, std::string> trash_dir(const platform::Folders& folders);

// A batch id names one batch folder directly inside the trash folder and nothing else.
bool is_valid_batch_id(std::string_view id);

// The batch time a folder name stands for: an optional sign and decimal digits within 64 bits,
// else 0.
std::int64_t batch_when(std::string_view id);

// Whether a batch holds nothing of the user's: it has a manifest with entries, every one of
// which is at home (none moved before a crash, or all put back), or it is a folder without a
// manifest that holds nothing at all. `held`: the batch folder, open.
bool is_spent_batch(const std::filesystem::path& folder, int held);

// Removes from the trash folder what a killed run left and nobody can use: spent batches and
// the program's stale temporary files and folders (a half-copied photo, a batch caught while it
// was being emptied). A batch that another process is working on, and anything that might hold a
// photo, stays. Never fails.
void tidy_trash(const std::filesystem::path& trash);

}  // namespace pelvor::trash
