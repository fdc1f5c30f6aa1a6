// Everything one decoded photo tells us (measure_photo), and the Photo record built from it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "photo/analysis/measure_scratch.hpp"
#include "photo/measure/face_model.hpp"
#include "photo/record.hpp"

namespace pelvor::photo {

struct PhotoAnalysis {
    std::optional<u128> phash;                  // absent for a flat picture
    std::optional<std::array<u128, 3>> turned;  // 90, 180, 270 degrees clockwise; all or none
    std::optional<double> blur;                 // present for every decoded photo
    std::optional<std::int64_t> taken;          // RAW files only: their own capture time
    Measurements measurements;
    std::optional<std::vector<std::uint8_t>> preview_jpeg;  // RAW and HEIC/HEIF only
    std::optional<std::vector<std::uint8_t>> thumb_jpeg;
    std::optional<Colour> colour;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> dims;  // upright width, height
    bool operator==(const PhotoAnalysis&) const = default;
};

// Decodes the photo once and measures it. Never fails: an unreadable photo gives an analysis
// without results. `face_model` is shared read-only by every thread of a scan; an empty model
// (the default) leaves the face measures out and changes nothing else. When `stop` turns true
// (a scan being cancelled) the reading ends early and the analysis is left without results.
// `scratch`, when given, lends its memory to this photo and keeps what the photo leaves for the
// next one; one scratch serves one photo at a time.
PhotoAnalysis measure_photo(const std::filesystem::path& path, const FaceModel& face_model = {},
                            const std::atomic<bool>* stop = nullptr, MeasureScratch* scratch = nullptr);
// The same with a model that may still be loading: the same analysis as with the model it turns
// out to be.
PhotoAnalysis measure_photo(const std::filesystem::path& path, const FaceModelSource& face_model,
                            const std::atomic<bool>* stop = nullptr, MeasureScratch* scratch = nullptr);

// The page's record of one photo from its file, its analysis and the preview path the caller
// settled (the photo's own path text when it has no preview file). Never fails.
Photo build_photo(const std::filesystem::path& path, const PhotoAnalysis& analysis, std::string preview);
// The same with the photo hashes of the analysis and the file's dates: the record a scan keeps
// (without content hash).
Record build_record(const std::filesystem::path& path, const PhotoAnalysis& analysis, std::string preview);

}  // namespace pelvor::photo
