// Placeholder until the measures land: an empty analysis and a bare record.
#include "photo/analysis.hpp"

#include "platform/path_text.hpp"

namespace pelvor::photo {

PhotoAnalysis measure_photo(const std::filesystem::path&, const FaceModel&) { return {}; }

Photo build_photo(const std::filesystem::path& path, const PhotoAnalysis& analysis, std::string preview) {
    Photo p;
    p.path = platform::path_text(path);
    p.name = platform::last_component(p.path).value_or("");
    p.blur = analysis.blur;
    p.preview = std::move(preview);
    p.measurements = analysis.measurements;
    p.colour = analysis.colour;
    return p;
}

}  // namespace pelvor::photo
