#include "portable/import_project.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_set>

#include "photo/rendition/rendition.hpp"
#include "platform/path_text.hpp"
#include "portable/commands.hpp"
#include "portable/entry_values.hpp"
#include "scan/hashing.hpp"
#include "util/folder_fd.hpp"
#include "util/staged_file.hpp"
#include "util/system_error.hpp"
#include "util/temporaries.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::portable {

namespace fs = std::filesystem;

namespace {

using util::UniqueFd;

bool metadata_readable(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

bool is_lower_hex_digest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string_view folder_of(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

std::string_view last_segment(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

// Every regular file under the search folder by size, in the order a depth-first walk meets
// them. Links are never followed and unreadable folders are passed over.
std::map<std::uint64_t, std::vector<fs::path>> size_index(const fs::path& folder) {
    std::map<std::uint64_t, std::vector<fs::path>> index;
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path dir = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        std::vector<fs::path> subfolders;
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code type_ec;
            const auto status = it->symlink_status(type_ec);
            if (type_ec) continue;
            if (fs::is_directory(status)) {
                subfolders.push_back(it->path());
            } else if (fs::is_regular_file(status)) {
                const auto size = it->file_size(type_ec);
                if (!type_ec) index[size].push_back(it->path());
            }
        }
        // Depth first, subfolders in listing order.
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
    }
    return index;
}

// Where the blobs of the second pass go: each one that is to be written lands in a temporary
// file beside its target; the rest pass by. A blob that cannot be staged is simply not staged.
class StagingSink final : public format::BlobSink {
public:
    enum class Kind : std::uint8_t { Skip, Original, Thumbnail };
    struct Target {
        Kind kind = Kind::Skip;
        std::string relative;  // below the restore folder, or the thumbnail's file name
    };

    // The folders' paths serve only to note them before anything is written there, so that the
    // next start can clear what a killed import leaves.
    StagingSink(std::vector<Target> targets, int restore, int previews, std::optional<fs::path> restore_path,
                const std::optional<fs::path>& previews_path)
        : targets_(std::move(targets)),
          temps_(targets_.size()),
          restore_(restore),
          previews_(previews),
          restore_path_(std::move(restore_path)) {
        if (previews_path && any(Kind::Thumbnail)) util::remember_written_folder(*previews_path);
    }
    ~StagingSink() override {
        file_.reset();
        discard_all();
    }

    bool any() const {
        for (const auto& t : targets_)
            if (t.kind != Kind::Skip) return true;
        return false;
    }
    bool any(Kind kind) const {
        for (const auto& t : targets_)
            if (t.kind == kind) return true;
        return false;
    }

    std::expected<void, std::string> begin_blob(std::uint32_t index, std::uint64_t) override {
        file_.reset();
        folder_.reset();
        index_ = index;
        const Target& t = targets_[index];
        if (t.kind == Kind::Skip) return {};
        int folder = previews_;
        if (t.kind == Kind::Original) {
            auto opened = util::open_folder_below(restore_, folder_of(t.relative), true);
            if (!opened) return {};
            folder_ = std::move(*opened);
            folder = folder_.get();
            // What an import killed midway left here goes before this one writes.
            if (swept_.insert(std::string(folder_of(t.relative))).second) {
                util::remove_stale_temporaries(folder);
                if (restore_path_) util::remember_written_folder(*restore_path_ / folder_of(t.relative));
            }
        }
        if (auto staged = util::StagedFile::create(folder)) file_.emplace(std::move(*staged));
        return {};
    }

    std::expected<void, std::string> blob_bytes(std::span<const std::uint8_t> bytes) override {
        if (file_ && !file_->write(bytes)) file_.reset();
        return {};
    }

    std::expected<void, std::string> end_blob() override {
        if (file_ && file_->finish()) temps_[index_] = file_->keep();
        file_.reset();
        folder_.reset();
        return {};
    }

    // Puts blob `index` in place under its target name without replacing anything.
    bool install(std::uint32_t index) {
        std::string temp = std::exchange(temps_[index], std::string());
        if (temp.empty()) return false;
        const Target& t = targets_[index];
        if (t.kind == Kind::Thumbnail) return place(previews_, temp, t.relative);
        auto folder = util::open_folder_below(restore_, folder_of(t.relative), false);
        if (!folder) {
            temps_[index] = std::move(temp);  // for discard_all() to try again
            return false;
        }
        return place(folder->get(), temp, last_segment(t.relative));
    }

    void discard_all() {
        for (std::size_t i = 0; i < temps_.size(); ++i) {
            if (temps_[i].empty()) continue;
            const Target& t = targets_[i];
            if (t.kind == Kind::Thumbnail) {
                util::remove_temporary(previews_, temps_[i]);
            } else if (auto folder = util::open_folder_below(restore_, folder_of(t.relative), false)) {
                util::remove_temporary(folder->get(), temps_[i]);
            }
            temps_[i].clear();
        }
    }

private:
    // A finished temporary file takes its name, never over a file that stands there now.
    static bool place(int folder, const std::string& temp, std::string_view name) {
        if (util::install_temporary(folder, temp, name, util::AtTarget::Keep, util::FolderFlush::BestEffort))
            return true;
        util::remove_temporary(folder, temp);
        return false;
    }

    std::vector<Target> targets_;
    std::vector<std::string> temps_;  // finished temporary files by blob
    int restore_;
    int previews_;
    std::uint32_t index_ = 0;
    UniqueFd folder_;  // declared before file_: the staged file goes first
    std::optional<util::StagedFile> file_;
    std::unordered_set<std::string> swept_;  // restore folders cleared of stale temporaries
    std::optional<fs::path> restore_path_;
};

photo::Record build_record(const format::Entry& e, const fs::path& path, bool missing,
                           const std::optional<fs::path>& thumb) {
    photo::Record r = read_extra(e.extra);
    photo::Photo& p = r.photo;
    p.path = platform::path_text(path);
    if (p.name.empty()) p.name = std::string(last_segment(e.path));
    p.size = e.size;
    p.taken = e.taken;
    p.blur = e.blur;
    if (thumb) p.thumb = platform::path_text(*thumb);
    p.preview = p.thumb ? *p.thumb : p.path;
    p.bad_shot = read_bad_shot(e.bad_shot);
    p.missing = missing;
    r.sha = e.sha;
    if (e.phash) r.phash = parse_phash(*e.phash);
    return r;
}

// Where an import looks for each photo and puts what the file carries.
struct Places {
    std::optional<fs::path> restore;   // originals are restored here (the file carries them)
    std::optional<fs::path> previews;  // thumbnails are written here (the folder could be opened)
    std::optional<fs::path> search;    // photos are looked for here by their relative path
    std::map<std::uint64_t, std::vector<fs::path>> by_size;  // ... and then by size and content
};

// The folder originals are restored into, made when missing.
std::expected<UniqueFd, std::string> open_restore_folder(const fs::path& restore) {
    std::error_code ec;
    if (auto made = util::make_folders(restore); !made) ec = made.error();
    if (!ec) {
        auto opened = util::open_folder(restore);
        if (opened) return std::move(*opened);
        ec = opened.error();
    }
    return std::unexpected("could not create " + platform::path_text(restore) + ": " +
                           util::system_error_text(ec));
}

// Which blobs are to be written, and where: the first entry to name a target that is not there
// yet gets it staged.
std::vector<StagingSink::Target> staging_targets(const format::Manifest& manifest, std::uint32_t blob_count,
                                                 const Places& places) {
    std::vector<StagingSink::Target> targets(blob_count);
    std::unordered_set<std::string> claimed_originals;
    std::unordered_set<std::string> claimed_thumbnails;
    for (const auto& e : manifest.entries) {
        if (!format::is_safe_relative_path(e.path)) continue;
        if (places.restore && e.original && claimed_originals.insert(e.path).second &&
            !metadata_readable(*places.restore / e.path))
            targets[*e.original] = {StagingSink::Kind::Original, e.path};
        if (places.previews && e.thumbnail) {
            auto name = thumbnail_file_name(e);
            if (!metadata_readable(*places.previews / name) && claimed_thumbnails.insert(name).second)
                targets[*e.thumbnail] = {StagingSink::Kind::Thumbnail, std::move(name)};
        }
    }
    return targets;
}

// The content hashes of the files an import compares with its entries. A file is read at most
// once whatever the number of entries it is a candidate for: hundreds of renamed photos of one
// size would otherwise be read again for every entry until its own turned up.
class ContentHashes {
public:
    explicit ContentHashes(ImportProbe* probe) : probe_(probe) {}

    // Whether the file's content hash is `sha`, compared as text; an unreadable file holds nothing.
    bool holds(const fs::path& file, const std::string& sha) {
        auto [known, fresh] = digests_.try_emplace(file.native());
        if (fresh) {
            if (probe_) ++probe_->hashed;
            if (auto digest = scan::sha256_file(file)) known->second = std::move(*digest);
        }
        return known->second && *known->second == sha;
    }

private:
    ImportProbe* probe_;
    std::unordered_map<std::string, std::optional<std::string>> digests_;  // none: unreadable
};

// Finds the photo of each entry again, in this order: its restored original (or the file already
// in its place); without a search folder, its recorded path; with one, its relative path under
// it, under a folder of its root's name there, and at last a file of its size and content (or,
// without a content hash, of its size and file name) anywhere under it.
class PhotoFinder {
public:
    PhotoFinder(const format::Manifest& manifest, const Places& places, StagingSink& staging,
                ImportProbe* probe)
        : manifest_(manifest), places_(places), staging_(staging), hashes_(probe) {
        root_names_.reserve(manifest.roots.size());
        for (const auto& root : manifest.roots) {
            auto name = platform::last_component(root);
            if (name && !format::is_safe_relative_path(*name)) name.reset();
            root_names_.push_back(std::move(name));
        }
        if (places.search) {
            std::string_view prefix = places.search->native();
            while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
            search_prefix_ = prefix.size();
        }
    }

    // Where the photo is now, counted in `out`; none when it is nowhere.
    std::optional<fs::path> find(const format::Entry& e, ImportedProject& out) {
        if (places_.restore && e.original) {
            const fs::path target = *places_.restore / e.path;
            if (metadata_readable(target)) {
                ++out.kept_existing;
                return target;
            }
            if (staging_.install(*e.original)) {
                ++out.restored;
                return target;
            }
        }
        if (!places_.search) {
            // Where the photo was when it was exported: a full path only, so that a crafted root
            // never names a place relative to wherever the program happens to run.
            const std::string& root = manifest_.roots[e.root];
            if (!platform::is_full_path(root)) return std::nullopt;
            const fs::path recorded = fs::path(root) / e.path;
            if (is_the_photo(recorded, e)) return recorded;
            return std::nullopt;
        }
        if (auto found = under_search_folder(e)) return found;
        if (auto found = elsewhere(e)) {
            ++out.relocated;
            return found;
        }
        return std::nullopt;
    }

private:
    // A regular file of the entry's size (links followed); where the entry's content is known, of
    // that content too: another photo of the same size in its place would otherwise take over
    // this one's record (and a later trash of it).
    bool is_the_photo(const fs::path& file, const format::Entry& e) {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               static_cast<std::uint64_t>(st.st_size) == e.size && (!e.sha || hashes_.holds(file, *e.sha));
    }

    const std::vector<fs::path>* same_size(const format::Entry& e) const {
        const auto list = places_.by_size.find(e.size);
        return list == places_.by_size.end() ? nullptr : &list->second;
    }

    // The entry's relative path below the search folder: directly, below the folder of its root's
    // name there (a search folder that holds the scanned folders), or below any folder of that
    // name the walk met. Among the last, a photo without a content hash is taken only when one
    // file alone fits.
    std::optional<fs::path> under_search_folder(const format::Entry& e) {
        const fs::path& search = *places_.search;
        if (const fs::path direct = search / e.path; is_the_photo(direct, e)) return direct;
        const auto& root_name = root_names_[e.root];
        if (!root_name) return std::nullopt;
        const fs::path below_root = search / *root_name / e.path;
        if (is_the_photo(below_root, e)) return below_root;
        const auto* files = same_size(e);
        if (!files) return std::nullopt;
        const std::string tail = "/" + *root_name + "/" + e.path;
        std::optional<fs::path> only;
        for (const auto& file : *files) {
            const std::string& text = file.native();
            if (text.size() < search_prefix_ + tail.size() || !text.ends_with(tail) || file == below_root)
                continue;
            if (e.sha) {
                if (hashes_.holds(file, *e.sha)) return file;
            } else if (only) {
                return std::nullopt;  // two files could be this photo: never guess
            } else {
                only = file;
            }
        }
        return only;
    }

    // Anywhere under the search folder: the first file of the entry's size and content, or,
    // without a content hash, the one file of its size and file name, when it is the only one.
    std::optional<fs::path> elsewhere(const format::Entry& e) {
        const auto* files = same_size(e);
        if (!files) return std::nullopt;
        if (e.sha) {
            for (const auto& file : *files)
                if (hashes_.holds(file, *e.sha)) return file;
            return std::nullopt;
        }
        const std::string_view name = last_segment(e.path);
        std::optional<fs::path> only;
        for (const auto& file : *files) {
            if (file.filename().native() != name) continue;
            if (only) return std::nullopt;  // two files could be this photo: never guess
            only = file;
        }
        return only;
    }

    const format::Manifest& manifest_;
    const Places& places_;
    StagingSink& staging_;
    ContentHashes hashes_;
    std::vector<std::optional<std::string>> root_names_;  // each root's own folder name, when usable
    std::size_t search_prefix_ = 0;                       // the search folder's text, without its last '/'
};

}  // namespace

json import_summary_json(const ImportedProject& p) {
    return {{"name", p.name},
            {"photos", p.photos},
            {"resolved", p.resolved},
            {"relocated", p.relocated},
            {"missing", p.missing},
            {"restored", p.restored},
            {"kept_existing", p.kept_existing},
            {"encrypted", p.encrypted}};
}

std::string project_slug(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
        else if (out.empty() || out.back() != '-')
            out += '-';  // every byte of a non-ASCII character lands here, so one '-' per run
    }
    const auto trim = [](std::string& s) {
        const auto first = s.find_first_not_of('-');
        if (first == std::string::npos) {
            s.clear();
            return;
        }
        s = s.substr(first, s.find_last_not_of('-') - first + 1);
    };
    trim(out);
    if (out.size() > 48) out.resize(48);
    trim(out);
    return out.empty() ? "project" : out;
}

std::string thumbnail_file_name(const format::Entry& e) {
    // Only a proper digest names the file: any other text could hold separators or "..".
    if (e.sha && is_lower_hex_digest(*e.sha)) return "imported-" + *e.sha + ".bin";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "imported-%016llx-%zu.bin", static_cast<unsigned long long>(e.size),
                  e.path.size());
    return buffer;
}

std::expected<ImportedProject, std::string> resolve_entries(
    format::ProjectStream& project, format::ByteSource& source, const std::optional<fs::path>& previews,
    const std::optional<fs::path>& search, const std::optional<fs::path>& restore, ImportProbe* probe) {
    const format::ProjectHeader& header = project.header();
    const format::Manifest& manifest = project.manifest();
    const bool has_originals = (header.flags & format::kFlagOriginals) != 0;

    ImportedProject out;
    out.name = manifest.name;
    out.encrypted = (header.flags & format::kFlagSealed) != 0;
    out.photos = manifest.entries.size();

    Places places;
    places.search = search;
    // A file that carries the photos needs no search by content.
    if (search && !has_originals) places.by_size = size_index(*search);
    UniqueFd restore_fd;
    if (has_originals && restore) {
        auto opened = open_restore_folder(*restore);
        if (!opened) return std::unexpected(std::move(opened.error()));
        restore_fd = std::move(*opened);
        places.restore = restore;
    }
    UniqueFd previews_fd;
    if (previews) {
        if (auto opened = util::open_folder(*previews)) {
            previews_fd = std::move(*opened);
            places.previews = previews;
        }
    }

    StagingSink staging(staging_targets(manifest, header.blob_count, places), restore_fd.get(),
                        previews_fd.get(), places.restore, places.previews);
    // The body has been checked once already; it is read again only when there is something to
    // write, and what is written stays under temporary names until the whole pass has passed.
    if (staging.any()) {
        if (auto read = project.read_blobs(source, staging); !read)
            return std::unexpected(read.error().message());
    }

    PhotoFinder finder(manifest, places, staging, probe);
    out.records.reserve(manifest.entries.size());
    for (const auto& e : manifest.entries) {
        if (!format::is_safe_relative_path(e.path)) continue;
        const std::optional<fs::path> found = finder.find(e, out);
        std::optional<fs::path> thumb;
        if (places.previews && e.thumbnail) {
            const fs::path file = *places.previews / thumbnail_file_name(e);
            if (metadata_readable(file) || staging.install(*e.thumbnail)) thumb = file;
        }
        if (found)
            ++out.resolved;
        else
            ++out.missing;
        const fs::path path = found ? *found : fs::path(manifest.roots[e.root]) / e.path;
        out.records.push_back(build_record(e, path, !found, thumb));
    }

    if (places.restore)
        out.roots = {platform::path_text(*places.restore)};
    else if (search)
        out.roots = {platform::path_text(*search)};
    else
        out.roots = manifest.roots;
    return out;
}

std::expected<ImportedProject, std::string> import_job(const fs::path& file,
                                                       std::optional<util::Secret> password,
                                                       const std::optional<std::string>& restore_root,
                                                       const std::optional<fs::path>& imported_dir,
                                                       const std::optional<fs::path>& previews,
                                                       const std::optional<std::string>& search_root,
                                                       ImportProbe* probe) {
    auto source = format::FileSource::open(file);
    if (!source) return std::unexpected(std::move(source.error()));
    std::optional<std::string_view> key_text;
    if (password) key_text = password->view();
    auto stream = format::ProjectStream::open(*source, key_text);
    key_text.reset();
    if (password) password->wipe();
    if (!stream) return std::unexpected(stream.error().message());

    std::optional<fs::path> search;
    if (search_root) search = fs::path(*search_root);
    std::optional<fs::path> restore;
    if (restore_root)
        restore = fs::path(*restore_root);
    else if (imported_dir)
        restore = *imported_dir / project_slug(stream->manifest().name);
    return resolve_entries(*stream, *source, previews, search, restore, probe);
}

CommandResult import_project_command(const std::string& path, std::optional<util::Secret> password,
                                     const std::optional<std::string>& search_root,
                                     const std::optional<std::string>& restore_root, Env& env) {
    // Relative folders would be looked in, or written to, wherever the process happens to run.
    for (const auto* folder : {&search_root, &restore_root}) {
        if (*folder && !platform::is_full_path(**folder))
            return std::unexpected(**folder + ": " + util::system_error_text(EINVAL));
    }
    const auto previews = photo::previews_dir(env.folders);
    std::optional<fs::path> imported_dir;
    if (env.folders.app_data) imported_dir = *env.folders.app_data / "imported";
    auto result = import_job(path, std::move(password), restore_root, imported_dir, previews, search_root);
    if (!result) return std::unexpected(std::move(result.error()));

    std::vector<photo::Record> old_records;
    std::map<std::string, std::vector<photo::Record>> old_batches;
    {
        std::lock_guard lock(env.scan.mutex);
        old_records.swap(env.scan.records);
        env.scan.records = std::move(result->records);
        env.scan.roots = std::move(result->roots);
        old_batches.swap(env.scan.trash_batches);
        env.scan.kept_list = {};
    }
    // The replaced lists are released here, outside the lock.
    return import_summary_json(*result);
}

}  // namespace pelvor::portable
