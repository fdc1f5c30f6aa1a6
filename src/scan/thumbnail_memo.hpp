// What the thumbnails of cached records gave when a missing colour or missing turned hashes were
// taken from them. A photo whose colour was measured as none looks exactly like one never
// measured, so without this every scan of every start would decode its thumbnail again. Kept in
// "thumbnails.bin" of the scans folder, each finding under the thumbnail's path, size and time.
#pragma once

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "photo/record.hpp"
#include "scan/file_stamp.hpp"

namespace pelvor::scan {

// The file's name in the scans folder.
inline constexpr const char* kThumbnailMemoName = "thumbnails.bin";

struct ThumbnailFindings {
    FileStamp thumb;  // the thumbnail file they were taken from
    std::optional<photo::Colour> colour;
    std::optional<std::array<u128, 3>> turned;
    bool operator==(const ThumbnailFindings&) const = default;
};

class ThumbnailMemo {
public:
    // Reads the file; a missing or unusable file, or none, gives an empty memo.
    explicit ThumbnailMemo(std::optional<std::filesystem::path> file = std::nullopt);

    // The findings of this thumbnail while the file is as it was then. Safe from any thread.
    std::optional<ThumbnailFindings> find(const std::string& thumb, const FileStamp& now) const;
    void keep(const std::string& thumb, ThumbnailFindings findings);

    // Rewrites the file when findings were added, or when the file was not read whole (damaged,
    // or grown past its bound), without the thumbnails that are gone or changed. A failure to
    // write is ignored: the findings are made again by a later scan. Call it when no other
    // thread uses the memo.
    void store();

    std::size_t size() const;

private:
    std::optional<std::filesystem::path> file_;
    std::unordered_map<std::string, ThumbnailFindings> loaded_;  // read only after construction
    bool rewrite_ = false;                                       // the file is there but was not read whole
    mutable std::mutex mutex_;
    std::unordered_map<std::string, ThumbnailFindings> added_;
};

}  // namespace pelvor::scan
