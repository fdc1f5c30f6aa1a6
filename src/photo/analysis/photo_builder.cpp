#include <sys/stat.h>

#include "photo/analysis/analysis.hpp"
#include "photo/file_age.hpp"
#include "photo/formats/exif.hpp"
#include "photo/formats/image_size.hpp"
#include "photo/formats/reader.hpp"
#include "platform/path_text.hpp"

namespace pelvor::photo {
namespace {

struct FileFacts {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // whole Unix seconds; 0 before 1970 or when unknown
    bool known = false;
};

FileFacts file_facts(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_size), recorded_age(st), true};
}

std::string upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

Record build_record(const std::filesystem::path& path, const PhotoAnalysis& analysis, std::string preview) {
    Record r;
    r.phash = analysis.phash;
    r.turned = analysis.turned;
    Photo& p = r.photo;
    const FileFacts facts = file_facts(path);
    if (facts.known) r.modified = facts.modified;
    p.size = facts.size;

    // Only photos without a measured size are probed, so a decoded photo is not read again.
    const auto dims = analysis.dims ? analysis.dims : read_image_size(path);
    if (dims) {
        p.width = dims->first;
        p.height = dims->second;
    }

    const std::string format = upper_ascii(lowercase_extension(path).value_or(""));
    if (is_raw_path(path)) p.kind = format;

    const auto exif = read_exif(path);
    if (exif) {
        const auto lat = read_gps_coordinate(*exif, 2, 1, 'S');
        const auto lon = read_gps_coordinate(*exif, 4, 3, 'W');
        // 0, 0 is what cameras write without a fix; a position out of range is dropped whole.
        if (lat && lon && !(*lat == 0.0 && *lon == 0.0) && std::abs(*lat) <= 90.0 &&
            std::abs(*lon) <= 180.0) {
            p.lat = lat;
            p.lon = lon;
        }
        p.device = exif_camera_model(*exif);
    }

    p.path = platform::path_text(path);
    p.name = platform::last_component(p.path).value_or("");
    // The EXIF data already read also gives the date, rather than opening the file once more.
    const auto captured = analysis.taken ? analysis.taken
                          : exif         ? exif_date_time_original(*exif)
                                         : std::nullopt;
    p.taken = captured.value_or(facts.modified);
    r.taken_from_file = !captured;
    p.blur = analysis.blur;
    p.preview = std::move(preview);
    p.measurements = analysis.measurements;
    p.format = format;
    p.colour = analysis.colour;
    return r;
}

Photo build_photo(const std::filesystem::path& path, const PhotoAnalysis& analysis, std::string preview) {
    return std::move(build_record(path, analysis, std::move(preview)).photo);
}

}  // namespace pelvor::photo
