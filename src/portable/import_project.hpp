// Opening a project file: every photo it lists is restored from the file, found again where it
// was or under a folder the user names, or marked missing, and the project's records replace the
// scan's.
//
// The file is read in two passes (the container checks the whole body before the manifest is
// decoded) and the blobs stream straight to temporary files beside their targets. Those are put
// in place, never over an existing file, only once the second pass has vouched for every byte.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "format/container.hpp"
#include "photo/record.hpp"
#include "portable/import_folders.hpp"
#include "session/scan_state.hpp"
#include "util/command.hpp"
#include "util/secret.hpp"

namespace pelvor::portable {

// An original the file carries that could not be written into the restore folder, and why: the
// system's words, and the kind the page tells in the user's language (empty for any other).
struct NotRestored {
    std::string path;  // relative to the restore folder
    std::string reason;
    std::string kind;
    bool operator==(const NotRestored&) const = default;
};

// An original whose own place in the restore folder held something else (another file, a
// folder, or another photo of the project of the same name), which was left as it was: the photo
// was written beside it.
struct WrittenBeside {
    std::string existing;  // what held the photo's place
    std::string written;   // where the photo went
    bool operator==(const WrittenBeside&) const = default;
};

// Of the entries, those of files that gave no picture where they were scanned: they travel with
// the photos but are no photos of the review.
struct UnreadableEntries {
    std::uint64_t files = 0;
    std::uint64_t relocated = 0;
    std::uint64_t missing = 0;
    std::uint64_t restored = 0;
};

struct ImportedProject {
    std::vector<photo::Record> records;
    std::vector<std::string> roots;
    // The found files that differ from what their records carry, by path (ScanState's own).
    std::unordered_map<std::string, RecordedFile> found_files;
    // Each found file as the opening saw it, by path (ScanState's own).
    std::unordered_map<std::string, util::SeenFile> seen_files;
    std::string name;
    std::uint64_t photos = 0;  // manifest entries
    std::uint64_t resolved = 0;
    std::uint64_t relocated = 0;
    std::uint64_t missing = 0;
    std::uint64_t restored = 0;
    std::uint64_t kept_existing = 0;
    std::vector<WrittenBeside> written_beside;  // beside what stood there before the import
    std::vector<WrittenBeside> same_name;       // beside another photo of the project of its name
    std::vector<NotRestored> not_restored;
    bool encrypted = false;
    UnreadableEntries unreadable;
};

json import_summary_json(const ImportedProject& project);

// At most 48 of [a-z0-9-], never empty ("project" when nothing is left).
std::string project_slug(std::string_view name);

// Rebuilds the records of an opened project, writing its original files below `folders.restore`
// (only when the file carries them) and its thumbnails into `folders.previews`, and finding each
// photo again (photo_finder.hpp). The only errors are a restore folder that cannot be created, a
// disk too full for the originals (kNoSpaceForOriginals; nothing is written then), or a file that
// changed since it was opened.
std::expected<ImportedProject, std::string> resolve_entries(format::ProjectStream& project,
                                                            format::ByteSource& source,
                                                            const ImportFolders& folders,
                                                            ImportProbe* probe = nullptr);

// Opens the file and resolves it; without a restore folder of its own, originals go below
// `folders.imported` in a folder named by the project. The password is wiped as soon as the file
// has been opened, whatever the outcome, and on every other path too.
std::expected<ImportedProject, std::string> import_job(const std::filesystem::path& file,
                                                       std::optional<util::Secret> password,
                                                       ImportFolders folders, ImportProbe* probe = nullptr);

}  // namespace pelvor::portable
