#include "portable/photo_finder.hpp"

#include <sys/stat.h>
#include <tbb/parallel_for.h>

#include "photo/analysis/analysis.hpp"
#include "photo/rendition/rendition.hpp"
#include "platform/path_text.hpp"
#include "portable/entry_values.hpp"
#include "scan/hashing.hpp"
#include "scan/walk.hpp"

namespace pelvor::portable {

namespace fs = std::filesystem;

namespace {

// A regular file's metadata (links followed): its size and age, and which file it is.
struct Stated {
    scan::FileStamp stamp;
    FileId id;
};

std::optional<Stated> stat_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Stated{scan::stamp_of(st), FileId{st.st_dev, st.st_ino}};
}

// The picture an entry's photo showed when it was exported; none when the project cannot tell.
std::optional<Proofs::Picture> exported_picture(const format::Entry& e) {
    const auto phash = e.phash ? parse_phash(*e.phash) : std::nullopt;
    if (!phash) return std::nullopt;
    const photo::Photo p = read_extra(e.extra).photo;
    if (p.width == 0 || p.height == 0) return std::nullopt;
    return Proofs::Picture{*phash, p.width, p.height};
}

}  // namespace

// ---- the search folder ----

SearchListing::SearchListing(const fs::path& folder, const scan::WalkRule& rule) {
    // A folder that cannot be walked to its end (for want of file handles) is searched no further.
    auto walked = scan::walk_photo_files({folder}, rule, &stamps_);
    if (!walked) {
        stamps_.clear();
        return;
    }
    paths_ = std::move(*walked);
    by_path_.reserve(paths_.size());
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        if (!stamps_[i]) continue;
        by_path_.emplace(paths_[i], i);
        by_size_[stamps_[i]->size].push_back(i);
    }
}

const scan::FileStamp* SearchListing::find(const fs::path& path) const {
    const auto it = by_path_.find(path.native());
    return it == by_path_.end() ? nullptr : &*stamps_[it->second];
}

const std::vector<std::size_t>& SearchListing::of_size(std::uint64_t size) const {
    static const std::vector<std::size_t> kNone;
    const auto it = by_size_.find(size);
    return it == by_size_.end() ? kNone : it->second;
}

// ---- proofs ----

bool Proofs::same_content(const std::string& file, FileId id, const std::string& sha) {
    auto [known, fresh] = digests_.try_emplace(id);
    if (fresh) {
        if (probe_) ++probe_->hashed;
        if (auto digest = scan::sha256_file(file)) known->second = std::move(*digest);
    }
    return known->second && *known->second == sha;
}

std::optional<std::optional<Proofs::Picture>> Proofs::cached_picture(const std::string& file,
                                                                     const scan::FileStamp& stamp) {
    if (!cache_) cache_ = scan::load_scan_cache(scan_cache_);
    // The scan's own record of the file, while the file is as the scan read it: the rule by which
    // a scan skips decoding it again.
    const scan::CachedFile* cached = cache_->files.find(file);
    if (!cached || stamp.mtime() != cached->mtime || stamp.size != cached->size) return std::nullopt;
    const photo::Record& r = cached->record;
    if (!r.phash) return std::optional<Picture>();
    return Picture{*r.phash, r.photo.width, r.photo.height};
}

std::optional<Proofs::Picture> Proofs::decoded_picture(const std::string& file,
                                                       scan::RenditionWriter* writer) const {
    auto analysis = photo::measure_photo(file);
    if (writer && previews_ && analysis.thumb_jpeg)
        writer->write(*previews_ / photo::preview_file_name(file, photo::kThumbKind),
                      std::move(*analysis.thumb_jpeg));
    if (!analysis.phash || !analysis.dims) return std::nullopt;
    return Picture{*analysis.phash, analysis.dims->first, analysis.dims->second};
}

bool Proofs::same_picture(const std::string& file, FileId id, const scan::FileStamp& stamp,
                          const Picture& picture) {
    auto [known, fresh] = pictures_.try_emplace(id);
    if (fresh) {
        if (auto cached = cached_picture(file, stamp)) {
            known->second = *cached;
        } else {
            if (probe_) ++probe_->decoded;
            known->second = decoded_picture(file);
        }
    }
    return known->second == picture;
}

void Proofs::read_contents(const std::vector<Candidate>& files) {
    std::vector<std::pair<const std::string*, FileId>> unknown;
    for (const auto& [file, id, stamp] : files)
        if (digests_.try_emplace(id).second) unknown.emplace_back(&file, id);
    std::vector<std::optional<std::string>> read(unknown.size());
    tbb::parallel_for(std::size_t{0}, unknown.size(), [&](std::size_t i) {
        if (auto digest = scan::sha256_file(*unknown[i].first)) read[i] = std::move(*digest);
    });
    for (std::size_t i = 0; i < unknown.size(); ++i) digests_[unknown[i].second] = std::move(read[i]);
    if (probe_) probe_->hashed += unknown.size();
}

void Proofs::read_pictures(const std::vector<Candidate>& files, const std::vector<char>& thumbnail) {
    struct Unknown {
        const std::string* file;
        FileId id;
        bool thumbnail;
    };
    std::vector<Unknown> unknown;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const auto& [file, id, stamp] = files[k];
        if (pictures_.contains(id)) continue;
        if (auto cached = cached_picture(file, stamp))
            pictures_.emplace(id, *cached);
        else if (pictures_.emplace(id, std::nullopt).second)
            unknown.push_back({&file, id, thumbnail[k] != 0});
    }
    // Decoders draw on the process's picture budget, which bounds the memory they hold at once. The
    // thumbnails are written beside them, as a scan writes its own.
    scan::RenditionWriter writer(previews_, nullptr);
    std::vector<std::optional<Picture>> read(unknown.size());
    tbb::parallel_for(std::size_t{0}, unknown.size(), [&](std::size_t i) {
        read[i] = decoded_picture(*unknown[i].file, unknown[i].thumbnail ? &writer : nullptr);
    });
    writer.finish();
    for (std::size_t i = 0; i < unknown.size(); ++i) pictures_[unknown[i].id] = read[i];
    if (probe_) probe_->decoded += unknown.size();
}

// ---- the finder ----

const std::array<PhotoFinder::Step, 7> PhotoFinder::kOrder{{
    {&PhotoFinder::restored, Pass::OwnPlaces},
    {&PhotoFinder::at_recorded_path, Pass::OwnPlaces},
    {&PhotoFinder::at_relative_path, Pass::OwnPlaces},
    {&PhotoFinder::under_root_name, Pass::OwnPlaces},
    {&PhotoFinder::by_content, Pass::Search},
    {&PhotoFinder::by_picture, Pass::Search},
    {&PhotoFinder::at_recorded_place, Pass::RecordedLast},
}};

PhotoFinder::PhotoFinder(const format::Manifest& manifest, std::span<const std::string> roots,
                         const ImportFolders& folders, StagingSink& staging, ImportProbe* probe)
    : manifest_(manifest),
      roots_(roots),
      folders_(folders),
      staging_(staging),
      proofs_(folders.scan_cache, folders.previews, probe) {
    root_names_.reserve(roots.size());
    for (const auto& root : roots) {
        auto name = platform::last_component(root);
        if (name && !format::is_safe_relative_path(*name)) name.reset();
        root_names_.push_back(std::move(name));
    }
}

std::optional<std::string> PhotoFinder::recorded_path(const format::Entry& e) const {
    // A full path only, so that a crafted root never names a place relative to wherever the
    // program happens to run.
    const std::string& root = roots_[e.root];
    if (!platform::is_full_path(root)) return std::nullopt;
    return (fs::path(root) / e.path).native();
}

void PhotoFinder::read_ahead(Pass pass, const std::vector<std::optional<Found>>& found) {
    std::vector<Proofs::Candidate> contents, pictures;
    std::vector<char> thumbnail;  // by picture: whether the project carries none of its own
    for (std::size_t i = 0; i < manifest_.entries.size(); ++i) {
        const auto& e = manifest_.entries[i];
        if (found[i] || !format::is_safe_relative_path(e.path)) continue;
        // An entry restored from the file needs no proof.
        if (e.sha && folders_.restore && e.original) continue;
        if (!e.sha && !exported_picture(e)) continue;
        auto& files = e.sha ? contents : pictures;
        const auto add = [&](const std::string& file, const scan::FileStamp* stamp) {
            if (!stamp || stamp->size != e.size) return;
            const auto id = identify(file);
            if (!id) return;
            files.emplace_back(file, *id, *stamp);
            if (!e.sha) thumbnail.push_back(!e.thumbnail);
        };
        const auto add_recorded = [&] {
            const auto recorded = recorded_path(e);
            if (!recorded) return;
            const auto stated = stat_file(*recorded);
            if (stated) ids_.emplace(*recorded, stated->id);
            add(*recorded, stated ? &stated->stamp : nullptr);
        };
        if (pass == Pass::RecordedLast) {
            add_recorded();
        } else if (const auto* below = listing()) {
            const fs::path relative = *folders_.search / e.path;
            add(relative.native(), below->find(relative));
            if (root_names_[e.root]) {
                const fs::path under_root = *folders_.search / *root_names_[e.root] / e.path;
                add(under_root.native(), below->find(under_root));
            }
        } else {
            add_recorded();
        }
    }
    proofs_.read_contents(contents);
    proofs_.read_pictures(pictures, thumbnail);
}

std::vector<std::optional<Found>> PhotoFinder::find_all() {
    const auto& entries = manifest_.entries;
    std::vector<std::optional<Found>> found(entries.size());
    for (const auto pass : {Pass::OwnPlaces, Pass::Search, Pass::RecordedLast}) {
        // Without a search folder, the recorded place was looked at among the entry's own.
        if (pass == Pass::RecordedLast && !folders_.search) break;
        if (pass != Pass::Search) read_ahead(pass, found);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (found[i] || !format::is_safe_relative_path(entries[i].path)) continue;
            for (const auto& step : kOrder) {
                if (step.pass != pass) continue;
                if ((found[i] = (this->*step.way)(entries[i]))) break;
            }
        }
    }
    return found;
}

std::optional<Found> PhotoFinder::take(std::string file, FileId id, Found::How how,
                                       std::optional<std::int64_t> modified) {
    if (!taken_.insert(id).second) return std::nullopt;
    return Found{std::move(file), how, modified, std::nullopt, false};
}

std::optional<FileId> PhotoFinder::identify(const std::string& file) {
    auto [known, fresh] = ids_.try_emplace(file);
    if (fresh) {
        if (const auto stated = stat_file(file)) known->second = stated->id;
    }
    return known->second;
}

std::optional<Found> PhotoFinder::if_proven(const format::Entry& e, const std::string& file,
                                            const scan::FileStamp& stamp, Found::How how) {
    if (stamp.size != e.size) return std::nullopt;
    const auto id = identify(file);
    if (!id || taken_.contains(*id)) return std::nullopt;
    if (e.sha) {
        if (!proofs_.same_content(file, *id, *e.sha)) return std::nullopt;
    } else if (const auto picture = exported_picture(e)) {
        // Without a content hash only the picture tells: another photo of the same name and size
        // is no rare thing (a camera's counter starts again, uncompressed files of one size).
        if (!proofs_.same_picture(file, *id, stamp, *picture)) return std::nullopt;
    } else {
        // A photo that has no picture to compare (one that is not decoded, or all of one colour)
        // is taken only at its own place, as the file the scan read: of its size and file age,
        // the rule by which a scan knows a file unchanged.
        const auto age = read_extra(e.extra).modified;
        const bool own_place = how == Found::How::InPlace || how == Found::How::AtRecordedPlace;
        if (!own_place || !age || stamp.mtime() != age) return std::nullopt;
    }
    return take(file, *id, how, stamp.mtime());
}

const SearchListing* PhotoFinder::listing() {
    if (!folders_.search) return nullptr;
    if (!listing_) listing_.emplace(*folders_.search, folders_.walk);
    return &*listing_;
}

// Restored from the file, or a file in the restore folder that holds its very bytes: at its own
// name, or beside it where an earlier import wrote it.
std::optional<Found> PhotoFinder::restored(const format::Entry& e) {
    if (!folders_.restore || !e.original) return std::nullopt;
    for (const auto& copy : staging_.held_copies(*e.original)) {
        if (auto kept = take((*folders_.restore / copy.name).native(), FileId{copy.device, copy.inode},
                             Found::How::KeptExisting, copy.modified))
            return kept;
    }
    const auto installed = staging_.install(*e.original);
    if (!installed) return std::nullopt;
    const fs::path target = *folders_.restore / *installed;
    const auto written = stat_file(target);
    if (!written) return std::nullopt;
    auto found = take(target.native(), written->id, Found::How::Restored, written->stamp.mtime());
    if (found && *installed != e.path) {
        found->beside = *folders_.restore / e.path;
        found->twin = staging_.beside_another_of_the_project(*e.original);
    }
    return found;
}

// Where the photo was when it was exported: its own place when no search folder is given, and
// with one, where a photo that folder does not hold is looked for at last.
std::optional<Found> PhotoFinder::at_recorded_path(const format::Entry& e) {
    return folders_.search ? std::nullopt : at_recorded_place(e);
}

std::optional<Found> PhotoFinder::at_recorded_place(const format::Entry& e) {
    const auto recorded = recorded_path(e);
    if (!recorded) return std::nullopt;
    const auto stated = stat_file(*recorded);
    if (!stated) return std::nullopt;
    ids_.emplace(*recorded, stated->id);
    return if_proven(e, *recorded, stated->stamp, Found::How::AtRecordedPlace);
}

std::optional<Found> PhotoFinder::at_relative_path(const format::Entry& e) {
    const auto* files = listing();
    if (!files) return std::nullopt;
    const fs::path candidate = *folders_.search / e.path;
    const auto* stamp = files->find(candidate);
    return stamp ? if_proven(e, candidate.native(), *stamp, Found::How::InPlace) : std::nullopt;
}

// Below a folder of its root's name: the one directly under the search folder (which then holds
// the scanned folders), then any other the walk met.
std::optional<Found> PhotoFinder::under_root_name(const format::Entry& e) {
    const auto* files = listing();
    const auto& root_name = root_names_[e.root];
    if (!files || !root_name) return std::nullopt;
    const fs::path direct = *folders_.search / *root_name / e.path;
    if (const auto* stamp = files->find(direct))
        if (auto found = if_proven(e, direct.native(), *stamp, Found::How::InPlace)) return found;
    const std::string tail = "/" + *root_name + "/" + e.path;
    for (const auto i : files->of_size(e.size)) {
        const std::string& file = files->path(i);
        if (!file.ends_with(tail) || file == direct.native()) continue;
        if (auto found = if_proven(e, file, files->stamp(i), Found::How::InPlace)) return found;
    }
    return std::nullopt;
}

// Anywhere under the search folder, by its content.
std::optional<Found> PhotoFinder::by_content(const format::Entry& e) {
    const auto* files = listing();
    if (!files || !e.sha) return std::nullopt;
    for (const auto i : files->of_size(e.size))
        if (auto found = if_proven(e, files->path(i), files->stamp(i), Found::How::Relocated)) return found;
    return std::nullopt;
}

// Anywhere under the search folder, by its picture: a file of its name first, then any other of
// its size (a renamed photo).
std::optional<Found> PhotoFinder::by_picture(const format::Entry& e) {
    const auto* files = listing();
    if (!files || e.sha) return std::nullopt;
    const auto name = platform::last_component(e.path);
    const auto& same_size = files->of_size(e.size);
    for (const bool same_name : {true, false})
        for (const auto i : same_size) {
            if ((platform::last_component(files->path(i)) == name) != same_name) continue;
            if (auto found = if_proven(e, files->path(i), files->stamp(i), Found::How::Relocated))
                return found;
        }
    return std::nullopt;
}

}  // namespace pelvor::portable
