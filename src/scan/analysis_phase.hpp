// The second phase of a scan: one record per file, reusing the cached record of an unchanged
// file and measuring every other one, with the renditions written when missing.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "photo/record.hpp"
#include "scan/file_stamp.hpp"
#include "scan/hashing.hpp"
#include "scan/lazy_face_model.hpp"
#include "scan/scan_cache.hpp"
#include "scan/thumbnail_memo.hpp"

namespace pelvor::scan {

// What the phase did, for callers that check that a rescan decodes nothing, and a call made
// before each photo is measured.
struct AnalysisProbe {
    std::function<void(const std::filesystem::path&)> on_measure;
    std::atomic<std::uint64_t> measured{0};         // photos decoded and measured
    std::atomic<std::uint64_t> reused{0};           // cached records taken over
    std::atomic<std::uint64_t> refilled{0};         // thumbnail files decoded to complete a cached record
    std::atomic<std::uint64_t> thumbnails_read{0};  // new thumbnails read for what they give later
    std::atomic<std::uint64_t> renditions_written{0};
    std::atomic<std::uint64_t> left_out{0};  // files passed over because a stop was asked for
};

struct AnalysisInputs {
    // Read, except that a file reused as cached takes the record out of its entry, which keeps
    // only its time and size: a scan's records are not copied, and the cache rewrite puts them
    // back when it writes the cache.
    ScanCache& cache;
    // By place in the work list; each digest moves into its file's record.
    std::vector<std::optional<std::string>>& digests;
    LazyFaceModel& face_model;
    const std::optional<std::filesystem::path>& previews;
    const FolderStat& previews_stat;  // metadata of the renditions, by the previews folder's handle
    ThumbnailMemo& thumbnails;        // what cached records' thumbnails gave before
    const Cancel& cancel;
    Emitter& events;
    AnalysisProbe* probe = nullptr;
};

enum class Outcome : std::uint8_t {
    LeftOut,  // a stop request passed the file over: its record is empty
    Measured,
    Reused,    // the cached record, with another digest or completed from its thumbnail
    AsCached,  // the cached record as it stood, taken out of its entry
};

struct AnalysisResult {
    std::vector<photo::Record> records;  // one per file, in work-list order
    std::vector<Outcome> outcomes;       // the same places
    // The same places: for a measured record that lacks its colour or turned hashes, what its
    // new thumbnail gives it, which the next scan would complete it with.
    std::vector<std::unique_ptr<ThumbnailFindings>> thumbnail_findings;
    bool skipped = false;  // a stop request left some file without a record
};

// Whether a reused record looks to its thumbnail: it has no colour, or a photo hash without
// turned hashes.
inline bool wants_thumbnail(const photo::Record& r) { return !r.photo.colour || (r.phash && !r.turned); }

// A photo of a kind the reader decodes that gave no picture (damaged, or more than a picture may
// take): listed without measures, in no group and in no day.
bool unanalysed(const photo::Record& r);

// Gives the record what its thumbnail gave, where it lacks it; answers whether it gained anything.
bool complete_from_thumbnail(photo::Record& r, const ThumbnailFindings& f);

// The caller has sent the phase's start event. `stamps` holds each file's metadata as the scan
// read it before this phase (none where it could not be read).
AnalysisResult analysis_phase(const std::vector<std::string>& work,
                              const std::vector<std::optional<FileStamp>>& stamps, const AnalysisInputs& in);

}  // namespace pelvor::scan
