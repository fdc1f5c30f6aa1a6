// The day views of a photo folder that is not scanned (the user's Pictures folder): which days
// its photos fall on, and the photos of one day, measured on the spot.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "grouping/commands.hpp"
#include "grouping/day_key.hpp"
#include "grouping/days.hpp"
#include "photo/analysis/analysis.hpp"
#include "photo/file_age.hpp"
#include "photo/formats/exif.hpp"
#include "photo/rendition/rendition.hpp"
#include "platform/file_attributes.hpp"
#include "platform/path_text.hpp"
#include "scan/filters.hpp"
#include "scan/record_json.hpp"
#include "scan/walk.hpp"

namespace pelvor::grouping {
namespace {

namespace fs = std::filesystem;

struct FolderPhoto {
    fs::path path;
    std::uint64_t size = 0;
    std::string day;
};

// The folder's photos with their days, in walk order; "not a directory" when it is not a folder,
// the system's text when it cannot be walked whole. Cloud-only files are never opened, so reading
// the folder downloads nothing.
std::expected<std::vector<FolderPhoto>, std::string> dated_photos(const std::string& library,
                                                                  const platform::Folders& folders) {
    std::error_code ec;
    if (!fs::is_directory(library, ec)) return std::unexpected(std::string("not a directory"));
    std::vector<FolderPhoto> out;
    if (scan::is_photo_library_bundle(library)) return out;
    auto walked = scan::walk_roots({fs::path(library)}, scan::WalkRule::of(folders));
    if (!walked) return std::unexpected(walked.error());
    for (auto& path : *walked) {
        if (platform::is_cloud_only(path)) continue;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        const auto modified = photo::file_age(st.st_mtim.tv_sec);  // none before 1970: not dated
        if (!modified) continue;
        auto day = day_key(photo::exif_date_taken(path, *modified));
        out.push_back({std::move(path), static_cast<std::uint64_t>(st.st_size), std::move(day)});
    }
    return out;
}

// Writes a rendition unless a file of that name is already there; a failed write is not
// reported, and the name still stands for the file.
fs::path keep_rendition(const fs::path& previews, const fs::path& photo, const char* kind,
                        const std::vector<std::uint8_t>& jpeg) {
    const auto file = previews / photo::preview_file_name(photo, kind);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) (void)photo::store_rendition(file, jpeg);
    return file;
}

// A command body whose unexpected failure is answered as text, never thrown at the router.
template <typename Body>
CommandResult answering(Body body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

CommandResult days_of_folder(const std::string& library_path, const std::vector<std::string>& only_dates,
                             Env& env) {
    const auto previews = photo::previews_dir(env.folders);
    const auto photos = dated_photos(library_path, env.folders);
    if (!photos) return std::unexpected(photos.error());
    const std::set<std::string> wanted(only_dates.begin(), only_dates.end());
    DayCounter counter;
    std::map<std::string, std::vector<const FolderPhoto*>> cover_photos;
    for (const auto& p : *photos) {
        if (!wanted.contains(p.day)) continue;
        counter.add(p.day, p.size, [&] {
            cover_photos[p.day].push_back(&p);
            return platform::path_text(p.path);
        });
    }
    auto days = std::move(counter).sorted();
    // Only the covers are measured, after the walk: their thumbnails stand for the day.
    for (auto& day : days) {
        if (!previews) break;
        const auto& covers = cover_photos[day.key];
        for (std::size_t k = 0; k < covers.size(); ++k) {
            const auto analysis = photo::measure_photo(covers[k]->path);
            if (analysis.thumb_jpeg)
                day.covers[k] = platform::path_text(
                    keep_rendition(*previews, covers[k]->path, "thumb", *analysis.thumb_jpeg));
        }
    }
    return day_list_json(days);
}

CommandResult photos_of_day(const std::string& library_path, const std::string& date, Env& env) {
    const auto previews = photo::previews_dir(env.folders);
    const auto photos = dated_photos(library_path, env.folders);
    if (!photos) return std::unexpected(photos.error());
    std::string out = "[";
    for (const auto& p : *photos) {
        if (p.day != date) continue;
        const auto analysis = photo::measure_photo(p.path);
        std::string preview = platform::path_text(p.path);
        std::optional<std::string> thumb;
        if (previews && analysis.preview_jpeg)
            preview = platform::path_text(keep_rendition(*previews, p.path, "grid", *analysis.preview_jpeg));
        if (previews && analysis.thumb_jpeg)
            thumb = platform::path_text(keep_rendition(*previews, p.path, "thumb", *analysis.thumb_jpeg));
        auto record = photo::build_photo(p.path, analysis, std::move(preview));
        record.thumb = std::move(thumb);
        if (out.size() > 1) out += ',';
        scan::write_photo_json(record, out);
    }
    out += ']';
    return raw_json(std::move(out));
}

}  // namespace

CommandResult photos_days_command(const std::string& library_path, const std::vector<std::string>& only_dates,
                                  Env& env) {
    return answering([&] { return days_of_folder(library_path, only_dates, env); });
}

CommandResult photos_day_detail_command(const std::string& library_path, const std::string& date, Env& env) {
    return answering([&] { return photos_of_day(library_path, date, env); });
}

}  // namespace pelvor::grouping
