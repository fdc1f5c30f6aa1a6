// The managed state shared by the scan, grouping, trash and project commands: one mutex around
// the last scan's (or import's) records and what hangs on them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "photo/record.hpp"
#include "util/file_identity.hpp"

namespace pelvor {

// An image embedding's values and what keeps them alive: the vector they were computed into, or
// the kept file they were read from. Shared by the regroup's map and the embeddings kept for
// image files; the values never change.
class SharedEmbedding {
public:
    SharedEmbedding() = default;
    SharedEmbedding(std::nullptr_t) {}
    explicit SharedEmbedding(std::vector<float> values) {
        auto owned = std::make_shared<const std::vector<float>>(std::move(values));
        values_ = *owned;
        owner_ = std::move(owned);
    }
    SharedEmbedding(std::shared_ptr<const void> owner, std::span<const float> values)
        : owner_(std::move(owner)), values_(values) {}

    std::span<const float> values() const { return values_; }
    explicit operator bool() const { return owner_ != nullptr; }
    // The same values, the same embedding.
    bool operator==(const SharedEmbedding& other) const {
        return owner_ == other.owner_ && values_.data() == other.values_.data() &&
               values_.size() == other.values_.size();
    }

private:
    std::shared_ptr<const void> owner_;
    std::span<const float> values_;
};

// The photo list of a regroup answer that the page keeps, under a number the page chose: the
// paths in answer order. Later answers can then name their photos by place in this list. It is
// forgotten whenever the records are replaced, since a path may then stand for other content.
struct KeptPhotoList {
    std::uint32_t id = 0;
    bool held = false;
    std::vector<std::string> paths;
    std::unordered_map<std::string_view, std::uint32_t> places;  // path -> place, made when first asked
    bool repeats = false;                                        // a path twice: places cannot say which
};

// A photo file's size and modification time (whole Unix seconds, 0 before 1970; none when not
// known) as they were when its record was made: a file that differs is another file now.
struct RecordedFile {
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;
    bool operator==(const RecordedFile&) const = default;
};

struct ScanState {
    std::mutex mutex;                                             // guards every field below
    std::vector<std::filesystem::path> skipped_files;             // cloud-only files the last scan left out
    std::vector<photo::Record> records;                           // last completed scan or import, in order
    std::vector<std::string> roots;                               // its roots, as received
    std::unordered_map<std::string, SharedEmbedding> embeddings;  // photo path -> embedding
    std::map<std::string, std::vector<photo::Record>> trash_batches;  // batch id -> records taken out
    // Each record's place in the list as it came, beside `records` once a record was taken out
    // (empty until then; any strictly rising numbers serve), and by batch id the places of the
    // records each batch took out: what puts a record back where it was among those still there.
    std::vector<std::uint32_t> places;
    std::map<std::string, std::vector<std::uint32_t>> trash_places;
    KeptPhotoList kept_list;  // reset with the records
    // The files of an import's records that carry the project's size or age rather than their
    // own (a copy made on another computer is younger), by path; reset with the records.
    std::unordered_map<std::string, RecordedFile> found_files;
    // Each photo file as the program last saw it, by path: the scan's walk, an import finding it,
    // or the program's own last rename or re-dating of it. A file whose size or times differ is
    // not the one reviewed, whatever its record's coarser stamp says. Replaced with the records.
    std::unordered_map<std::string, util::SeenFile> seen_files;
    // The number of the review the records are: one more at every scan or import that replaces
    // them, so that an answer can say which review it was made from. Moves and put-backs change
    // the review, never its number.
    std::uint64_t review = 0;
};

// The request to stop a running scan or download; relaxed loads and stores only.
using Cancel = std::atomic<bool>;

}  // namespace pelvor
