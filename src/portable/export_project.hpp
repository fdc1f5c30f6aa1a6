// Saving the review as a project file. The file is streamed: the blobs (thumbnails, photo files)
// are read from disk once for the body's digest and once more while it is written, so a project
// of many GiB never sits in memory; it goes to a temporary file beside the target, which takes
// the target's place only when complete.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "format/manifest.hpp"
#include "photo/record.hpp"
#include "portable/commands.hpp"
#include "portable/export_rules.hpp"
#include "util/secret.hpp"

namespace pelvor::portable {

inline constexpr const char* kNothingToExport = "there is nothing to export yet";
inline constexpr const char* kNoRoots = "this project has no scanned folder to be relative to";
inline constexpr const char* kNoneExportable = "none of these photographs can be exported";
inline constexpr const char* kTooLargeToOpen =
    "this project would be larger than 8 GiB and could not be opened again; export thumbnails or fewer "
    "photos";

struct ExportSummary {
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t photos = 0;
    std::uint64_t unreadable = 0;  // of the photos, the files that gave no picture
    bool encrypted = false;
    ExportSkipped skipped;
};

json export_summary_json(const ExportSummary& summary);

// What an export carries before it is planned: the manifest's entries and groups, and the file
// behind each blob with its size.
struct ExportContents {
    format::Manifest manifest;
    std::vector<std::string> blob_paths;
    std::vector<std::uint64_t> blob_sizes;
    std::unordered_map<std::string, std::uint32_t> entry_of_path;  // photo path -> entry index
    std::uint64_t unreadable = 0;                                  // entries of files that gave no picture
};

// The file a travelling photo's thumbnail blob is read from: its thumbnail, or its preview when
// it has none.
inline const std::string& thumbnail_file(const photo::Photo& p) { return p.thumb ? *p.thumb : p.preview; }

// The size of a blob's file, or none when it cannot travel.
using BlobSize = std::function<std::optional<std::uint64_t>(const std::string& path)>;

// One entry per record that can travel (the others are counted in `skipped`), with its
// thumbnail and original as blobs as the mode asks, each as large as `blob_size` says. The
// export and its estimate both start here, so that the estimate counts what the file will hold.
ExportContents collect_entries(const std::vector<photo::Record>& records,
                               const std::vector<std::string>& roots, ExportMode mode, ExportSkipped& skipped,
                               const BlobSize& blob_size);

// `dest` with the extension "pelvor": kept when it already is that word in any ASCII case,
// otherwise replaced or added.
std::string project_destination(std::string_view dest);

// Works on its own copies of the records and roots; the password is wiped before it returns.
// A photo or thumbnail file that changes or vanishes while it is read travels without its blob,
// and the file is planned and written once more; a second such change is the answer, naming
// the file.
std::expected<ExportSummary, std::string> export_job(std::vector<photo::Record> records,
                                                     std::vector<std::string> roots, const std::string& dest,
                                                     ExportMode mode, std::uint32_t threshold,
                                                     const std::string& name,
                                                     std::optional<util::Secret> password);

// For tests: runs between the two passes over the blobs of every file written (once the digest
// is known, before the blobs are read again). An empty hook removes it.
void set_export_between_passes_hook(std::function<void()> hook);

}  // namespace pelvor::portable
