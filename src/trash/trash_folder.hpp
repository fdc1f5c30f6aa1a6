// Where the trash lies, how its batch folders are named, and the tidying of what killed runs
// left in it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/folders.hpp"
#include "trash/batch_manifest.hpp"
#include "util/mount_table.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::trash {

// The application data folder joined with "trash"; creates nothing.
std::expected<std::filesystem::path, std::string> trash_dir(const platform::Folders& folders);

// The trash folder, opened as a folder and not through a link in its last part (the application
// data folder above it is taken as the settings name it); none when it cannot be opened so.
std::optional<util::UniqueFd> open_trash_folder(const std::filesystem::path& trash);

// The names directly inside an open folder ("." and ".." left out); none when it cannot be
// listed whole.
std::optional<std::vector<std::string>> names_in_folder(int folder);

// The manifest of the batch folder held open as `folder` (a link in its place is not followed),
// read up to kManifestMaxBytes; or the system's text, or the reader's.
std::expected<std::vector<ManifestEntry>, std::string> read_manifest_file(int folder);
// What a failed reading of a manifest is reported as: one past the bound as damaged.
std::string manifest_read_error(const std::error_code& error);

// A batch folder inside the open trash folder, opened as a folder and not through a link.
std::optional<util::UniqueFd> open_batch_folder(int trash, const std::string& name);

// A batch id names one batch folder directly inside the trash folder and nothing else.
bool is_valid_batch_id(std::string_view id);

// The batch time a folder name stands for: an optional sign and decimal digits within 64 bits,
// else 0.
std::int64_t batch_when(std::string_view id);

// Whether a batch holds nothing of the user's: it has a manifest with entries, every one of
// which is at home (none moved before a crash, or all put back), or it is a folder without a
// manifest that holds nothing at all. `held`: the batch folder, open. A photo's place on a network
// file system is not looked at (see entry_place): the batch holds nothing of it, which is enough.
bool is_spent_batch(int held, const util::MountTable& mounts);

// Removes from the trash folder what a killed run left and nobody can use: spent batches and
// the program's stale temporary files and folders (a half-copied photo, a batch caught while it
// was being emptied), in the trash folder and in each batch folder. A batch that another process
// or another thread is working on, anything that might hold a photo, and whatever a link in the
// trash leads to, stays. Nothing of it waits on a share: the photos' places on network file
// systems are not looked at. Never fails.
void tidy_trash(const std::filesystem::path& trash);

// Held by the making of a new batch folder until the folder is locked, and by each tidying while
// it lists the trash folder: a tidying in this process never finds a batch being made, which
// holds nothing yet, and takes it for a spent one. Never held while a photo's place is looked at,
// which may be slow: a trash made meanwhile does not wait for it.
std::mutex& batch_making_mutex();

}  // namespace pelvor::trash
