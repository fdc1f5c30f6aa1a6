#include "portable/import_project.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <unordered_set>

#include "photo/file_age.hpp"
#include "photo/rendition/rendition.hpp"
#include "platform/folders.hpp"
#include "platform/path_text.hpp"
#include "portable/commands.hpp"
#include "portable/entry_values.hpp"
#include "portable/import_staging.hpp"
#include "portable/photo_finder.hpp"
#include "scan/analysis_phase.hpp"
#include "scan/scan_cache.hpp"
#include "session/install.hpp"
#include "util/folder_fd.hpp"
#include "util/system_error.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::portable {

namespace fs = std::filesystem;

namespace {

using util::UniqueFd;

// The record of an entry from what the project says of the photo and where it is now. The file's
// age is the one the project carries (a copy made on another computer has a younger file), else
// that of the file found; a restored original's file has the carried age whenever its file system
// could hold it, and the record says what the file has.
photo::Record build_record(const format::Entry& e, const fs::path& path, const std::optional<Found>& found,
                           const std::optional<fs::path>& thumb) {
    photo::Record r = read_extra(e.extra);
    photo::Photo& p = r.photo;
    p.path = platform::path_text(path);
    if (p.name.empty()) p.name = platform::last_component(e.path).value_or(e.path);
    p.size = e.size;
    p.taken = e.taken;
    p.blur = e.blur;
    if (thumb) p.thumb = platform::path_text(*thumb);
    p.preview = p.thumb ? *p.thumb : p.path;
    p.bad_shot = read_bad_shot(e.bad_shot);
    p.missing = !found;
    r.sha = e.sha;
    if (e.phash) r.phash = parse_phash(*e.phash);
    if (found && (!r.modified || found->how == Found::How::Restored)) r.modified = found->modified;
    // Written beside what held its place, the photo is known by the name it has now.
    if (found && found->beside) p.name = platform::last_component(p.path).value_or(p.name);
    return r;
}

// Why an original the file carries is not in the restore folder, when it was to be written there.
std::optional<OriginalFailure> not_restored_reason(const format::Entry& e, const std::optional<Found>& found,
                                                   const std::optional<fs::path>& restore,
                                                   const StagingSink& staging) {
    if (!restore || !e.original) return std::nullopt;
    if (found && (found->how == Found::How::Restored || found->how == Found::How::KeptExisting))
        return std::nullopt;
    return staging.failure(*e.original);
}

// The found file as it is: as the opening saw it, and, when its record carries another size or age
// (the project's), as what it really was. The trash then knows the file by these.
void note_found_file(const fs::path& file, const photo::Record& r, ImportedProject& out) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return;
    out.seen_files.insert_or_assign(r.photo.path, util::seen_of(st));
    const RecordedFile now{static_cast<std::uint64_t>(st.st_size), photo::recorded_age(st)};
    if (now != RecordedFile{r.photo.size, r.modified}) out.found_files.emplace(r.photo.path, now);
}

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

// The folders the review's photos are named relative to (an export names each photo by its place
// below one of them): without a folder of the user's, the project's own; otherwise the restore
// folder and the search folder, and each of the project's folders in which a photo was found
// where it was when the project was saved.
std::vector<std::string> roots_of_review(const std::vector<std::string>& roots, const ImportFolders& folders,
                                         const format::Manifest& manifest,
                                         const std::vector<std::optional<Found>>& found) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    const auto add = [&](std::string root) {
        if (seen.insert(root).second) out.push_back(std::move(root));
    };
    if (!folders.restore && !folders.search) {
        for (const auto& root : roots) add(root);
        return out;
    }
    if (folders.restore) add(platform::path_text(*folders.restore));
    if (folders.search) add(platform::path_text(*folders.search));
    std::vector<char> in_place(roots.size(), 0);
    for (std::size_t i = 0; i < manifest.entries.size(); ++i)
        if (found[i] && found[i]->how == Found::How::AtRecordedPlace) in_place[manifest.entries[i].root] = 1;
    for (std::size_t r = 0; r < roots.size(); ++r)
        if (in_place[r]) add(roots[r]);
    return out;
}

}  // namespace

json import_summary_json(const ImportedProject& p) {
    const auto list = [](const std::vector<WrittenBeside>& written) {
        json out = json::array();
        for (const auto& b : written) out.push_back({{"existing", b.existing}, {"written", b.written}});
        return out;
    };
    json not_restored = json::array();
    for (const auto& n : p.not_restored)
        not_restored.push_back({{"path", n.path},
                                {"reason", n.reason},
                                {"kind", n.kind.empty() ? json(nullptr) : json(n.kind)}});
    // The counts among the lists are told only when there are some.
    json unreadable = {{"files", p.unreadable.files},
                       {"relocated", p.unreadable.relocated},
                       {"missing", p.unreadable.missing},
                       {"restored", p.unreadable.restored}};
    if (p.unreadable.not_restored > 0) unreadable["not_restored"] = p.unreadable.not_restored;
    if (p.unreadable.written_beside > 0) unreadable["written_beside"] = p.unreadable.written_beside;
    if (p.unreadable.same_name > 0) unreadable["same_name"] = p.unreadable.same_name;
    return {{"name", p.name},
            {"photos", p.photos},
            {"resolved", p.resolved},
            {"relocated", p.relocated},
            {"missing", p.missing},
            {"restored", p.restored},
            {"kept_existing", p.kept_existing},
            {"written_beside", list(p.written_beside)},
            {"same_name", list(p.same_name)},
            {"not_restored", not_restored},
            {"encrypted", p.encrypted},
            {"unreadable", std::move(unreadable)}};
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

std::expected<ImportedProject, std::string> resolve_entries(format::ProjectStream& project,
                                                            format::ByteSource& source,
                                                            const ImportFolders& given, ImportProbe* probe) {
    const format::ProjectHeader& header = project.header();
    const format::Manifest& manifest = project.manifest();
    const bool has_originals = (header.flags & format::kFlagOriginals) != 0;

    ImportedProject out;
    out.name = manifest.name;
    out.encrypted = (header.flags & format::kFlagSealed) != 0;
    out.photos = manifest.entries.size();

    // The folders as this import uses them: a restore folder only for a file that carries
    // originals, and a previews folder only when it can be opened.
    ImportFolders folders = given;
    folders.restore.reset();
    UniqueFd restore_fd;
    if (has_originals && given.restore) {
        auto opened = open_restore_folder(*given.restore);
        if (!opened) return std::unexpected(std::move(opened.error()));
        restore_fd = std::move(*opened);
        folders.restore = given.restore;
    }
    folders.previews.reset();
    UniqueFd previews_fd;
    if (given.previews) {
        if (auto opened = util::open_folder(*given.previews)) {
            previews_fd = std::move(*opened);
            folders.previews = given.previews;
        }
    }

    StagingSink staging(
        StagingSink::targets(manifest, project.blob_sizes(), folders.restore, folders.previews),
        restore_fd.get(), previews_fd.get(), folders.restore, folders.previews);
    // The body has been checked once already; it is read again only when there is something to
    // write, and what is written stays under temporary names until the whole pass has passed.
    if (staging.any()) {
        if (auto read = project.read_blobs(source, staging); !read)
            return std::unexpected(read.error().message());
    }

    // Each root in one spelling before anything is looked for: two spellings of a folder then
    // name its photos alike, and records and roots hold one form.
    std::vector<std::string> roots;
    roots.reserve(manifest.roots.size());
    for (const auto& root : manifest.roots) roots.push_back(platform::without_dot_parts(root));
    const auto found = PhotoFinder(manifest, roots, folders, staging, probe).find_all();
    out.records.reserve(manifest.entries.size());
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
        const auto& e = manifest.entries[i];
        if (!format::is_safe_relative_path(e.path)) continue;
        std::optional<fs::path> thumb;
        if (folders.previews && e.thumbnail) {
            const std::string named = thumbnail_file_name(e);
            if (!named.empty() && fs::exists(*folders.previews / named))
                thumb = *folders.previews / named;
            else if (auto installed = staging.install(*e.thumbnail))
                thumb = *folders.previews / *installed;
        }
        auto why_not_restored = not_restored_reason(e, found[i], folders.restore, staging);
        if (why_not_restored)
            out.not_restored.push_back(
                {e.path, std::move(why_not_restored->reason), std::move(why_not_restored->kind)});
        if (found[i] && found[i]->beside)
            (found[i]->twin ? out.same_name : out.written_beside)
                .push_back({platform::path_text(*found[i]->beside), platform::path_text(found[i]->path)});
        if (found[i]) {
            ++out.resolved;
            if (found[i]->how == Found::How::Restored) ++out.restored;
            if (found[i]->how == Found::How::KeptExisting) ++out.kept_existing;
            if (found[i]->how == Found::How::Relocated) ++out.relocated;
        } else {
            ++out.missing;
        }
        const fs::path path = found[i] ? found[i]->path : fs::path(roots[e.root]) / e.path;
        out.records.push_back(build_record(e, path, found[i], thumb));
        if (found[i]) note_found_file(path, out.records.back(), out);
        if (scan::unanalysed(out.records.back())) {
            ++out.unreadable.files;
            if (why_not_restored) ++out.unreadable.not_restored;
            if (found[i] && found[i]->beside)
                ++(found[i]->twin ? out.unreadable.same_name : out.unreadable.written_beside);
            if (!found[i])
                ++out.unreadable.missing;
            else if (found[i]->how == Found::How::Restored)
                ++out.unreadable.restored;
            else if (found[i]->how == Found::How::Relocated)
                ++out.unreadable.relocated;
        }
    }

    out.roots = roots_of_review(roots, folders, manifest, found);
    return out;
}

std::expected<ImportedProject, std::string> import_job(const fs::path& file,
                                                       std::optional<util::Secret> password,
                                                       ImportFolders folders, ImportProbe* probe) {
    auto source = format::FileSource::open(file);
    if (!source) return std::unexpected(std::move(source.error()));
    std::optional<std::string_view> key_text;
    if (password) key_text = password->view();
    auto stream = format::ProjectStream::open(*source, key_text);
    key_text.reset();
    if (password) password->wipe();
    if (!stream) return std::unexpected(stream.error().message());

    if (!folders.restore && folders.imported)
        folders.restore = *folders.imported / project_slug(stream->manifest().name);
    return resolve_entries(*stream, *source, folders, probe);
}

CommandResult import_project_command(const std::string& path, std::optional<util::Secret> password,
                                     const std::optional<std::string>& search_root,
                                     const std::optional<std::string>& restore_root, Env& env) {
    // Relative folders would be looked in, or written to, wherever the process happens to run.
    for (const auto* folder : {&search_root, &restore_root}) {
        if (*folder && !platform::is_full_path(**folder))
            return std::unexpected(**folder + ": " + util::system_error_text(EINVAL));
    }
    ImportFolders folders;
    if (search_root) folders.search = fs::path(*search_root);
    if (restore_root) folders.restore = fs::path(*restore_root);
    folders.imported = platform::restore_folder(env.folders);
    folders.previews = photo::previews_dir(env.folders);
    folders.walk = scan::WalkRule::of(env.folders);
    folders.scan_cache = scan::scan_cache_file(env.folders);
    auto result = import_job(path, std::move(password), std::move(folders));
    if (!result) return std::unexpected(std::move(result.error()));

    // The replaced lists are released here, outside the lock.
    install_review(env, NewReview{std::move(result->records), std::move(result->roots),
                                  std::move(result->found_files), std::move(result->seen_files)});
    return import_summary_json(*result);
}

}  // namespace pelvor::portable
