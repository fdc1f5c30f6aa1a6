#include "portable/export_project.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "format/container.hpp"
#include "format/deflate.hpp"
#include "grouping/regroup.hpp"
#include "grouping/scan_result.hpp"
#include "platform/path_text.hpp"
#include "portable/entry_values.hpp"
#include "scan/analysis_phase.hpp"
#include "util/regular_file.hpp"
#include "util/staged_file.hpp"
#include "util/system_error.hpp"
#include "util/temporaries.hpp"
#include "util/written_folders.hpp"

namespace pelvor::portable {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;

// The size of a regular file that can be opened for reading, or none. Never waits on a FIFO.
std::optional<std::uint64_t> readable_size(const std::string& path) {
    const auto opened = util::open_regular_file(path);
    if (!opened) return std::nullopt;
    return opened->size;
}

// The blobs as files on disk, read afresh on each pass. A file that can no longer be read, or
// reads differently, is a file that changed since the export looked at it.
class FileBlobs final : public format::BlobSource {
public:
    explicit FileBlobs(const std::vector<std::string>& paths) : paths_(paths) {}

    std::expected<void, std::string> read(std::uint32_t index, const format::ChunkSink& sink) override {
        const auto changed = std::unexpected(std::string(format::kBlobChanged));
        auto opened = util::open_regular_file(paths_[index]);
        if (!opened) return changed;
        if (!buffer_) buffer_ = std::make_unique<std::uint8_t[]>(kReadChunk);
        for (;;) {
            const ssize_t n = ::read(opened->fd.get(), buffer_.get(), kReadChunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                return changed;
            }
            if (n == 0) return {};
            if (auto r = sink(std::span<const std::uint8_t>(buffer_.get(), static_cast<std::size_t>(n))); !r)
                return r;
        }
    }

private:
    const std::vector<std::string>& paths_;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

std::mutex hook_mutex;
std::shared_ptr<const std::function<void()>> between_passes_hook;

void run_between_passes_hook() {
    std::shared_ptr<const std::function<void()>> hook;
    {
        std::lock_guard lock(hook_mutex);
        hook = between_passes_hook;
    }
    if (hook) (*hook)();
}

bool is_pelvor(std::string_view ext) {
    constexpr std::string_view kWord = "pelvor";
    if (ext.size() != kWord.size()) return false;
    for (std::size_t i = 0; i < kWord.size(); ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kWord[i]) return false;
    }
    return true;
}

std::int64_t now_seconds() {
    const std::time_t t = std::time(nullptr);
    return t > 0 ? static_cast<std::int64_t>(t) : 0;
}

std::string write_failure(const std::error_code& code) {
    return "could not write the file: " + util::system_error_text(code);
}

// The plan of a file, or why it cannot be written.
std::expected<format::ProjectPlan, std::string> plan_file(const format::Manifest& manifest,
                                                          const std::vector<std::uint64_t>& blob_sizes,
                                                          ExportMode mode, bool sealed) {
    auto plan = format::plan_project(manifest, blob_sizes, mode != ExportMode::Project,
                                     mode == ExportMode::Originals, sealed);
    if (!plan) return std::unexpected(format::container_error_message(plan.error()));
    // The reader refuses anything larger, so such a file could never be opened again.
    if (plan->file_len > format::kMaxProjectFile) return std::unexpected(std::string(kTooLargeToOpen));
    return std::move(*plan);
}

// Writes the planned file under a temporary name beside the target and puts it in place once
// it is complete; a failure leaves the target as it was.
std::expected<void, format::ProjectFailure> write_file(const format::ProjectPlan& plan,
                                                       const std::vector<std::string>& blob_paths,
                                                       const std::optional<util::Secret>& password,
                                                       int folder, const std::string& file_name) {
    auto staged = util::StagedFile::create(folder);
    if (!staged) return std::unexpected(format::ProjectFailure(write_failure(staged.error())));
    FileBlobs blobs(blob_paths);
    std::optional<std::string_view> key_text;
    if (password) key_text = password->view();
    bool first_bytes = true;  // the header, written between the two passes over the blobs
    auto written = format::write_project(plan, blobs, key_text, [&](std::span<const std::uint8_t> bytes) {
        if (std::exchange(first_bytes, false)) run_between_passes_hook();
        auto r = staged->write(bytes);
        return r ? std::expected<void, std::string>{} : std::unexpected(write_failure(r.error()));
    });
    if (!written) return written;
    if (auto r = staged->finish(); !r)
        return std::unexpected(format::ProjectFailure(write_failure(r.error())));
    if (auto r = staged->install(file_name, util::AtTarget::Replace, util::FolderFlush::BestEffort); !r)
        return std::unexpected(format::ProjectFailure(write_failure(r.error())));
    return {};
}

// The manifest of `plan` again with the blob read from `changed` left out, as if that file
// could not be read, and every other blob's file looked at afresh.
std::expected<format::Manifest, std::string> manifest_without(const format::ProjectPlan& plan,
                                                              std::vector<std::string>& blob_paths,
                                                              std::vector<std::uint64_t>& blob_sizes,
                                                              std::string changed) {
    const auto inflated = format::inflate_raw(plan.stored_manifest);
    if (!inflated)
        return std::unexpected(format::container_error_message(format::ContainerError::unreadable()));
    auto manifest = format::decode_manifest(*inflated);
    if (!manifest)
        return std::unexpected(format::container_error_message(format::ContainerError::unreadable()));
    std::vector<std::optional<std::uint32_t>> renumbered(blob_paths.size());
    std::vector<std::string> paths;
    blob_sizes.clear();
    for (std::size_t i = 0; i < blob_paths.size(); ++i) {
        if (blob_paths[i] == changed) continue;
        const auto size = readable_size(blob_paths[i]);
        if (!size) continue;
        renumbered[i] = static_cast<std::uint32_t>(paths.size());
        paths.push_back(std::move(blob_paths[i]));
        blob_sizes.push_back(*size);
    }
    blob_paths = std::move(paths);
    for (auto& e : manifest->entries) {
        if (e.thumbnail) e.thumbnail = renumbered[*e.thumbnail];
        if (e.original) e.original = renumbered[*e.original];
    }
    return std::move(*manifest);
}

}  // namespace

ExportContents collect_entries(const std::vector<photo::Record>& records,
                               const std::vector<std::string>& roots, ExportMode mode, ExportSkipped& skipped,
                               const BlobSize& blob_size) {
    ExportContents out;
    const auto add_blob = [&](const std::string& path) -> std::optional<std::uint32_t> {
        const auto size = blob_size(path);
        if (!size) return std::nullopt;
        out.blob_paths.push_back(path);
        out.blob_sizes.push_back(*size);
        return static_cast<std::uint32_t>(out.blob_paths.size() - 1);
    };
    for (const auto& record : records) {
        const photo::Photo& p = record.photo;
        auto relative = classify_for_export(p, roots, skipped);
        if (!relative) continue;
        format::Entry e;
        e.root = relative->root;
        e.path = std::move(relative->path);
        e.size = p.size;
        e.sha = record.sha;
        if (record.phash) e.phash = phash_text(*record.phash);
        e.taken = p.taken;
        e.blur = p.blur;
        e.bad_shot = bad_shot_item(p.bad_shot);
        e.extra = extra_item(record);
        // A file that gave no picture travels, but the review does not say to keep it: it is
        // no photo of the review.
        e.kept = !scan::unanalysed(record);
        if (!e.kept) ++out.unreadable;
        if (mode != ExportMode::Project) e.thumbnail = add_blob(thumbnail_file(p));
        if (mode == ExportMode::Originals) e.original = add_blob(p.path);
        out.entry_of_path[p.path] = static_cast<std::uint32_t>(out.manifest.entries.size());
        out.manifest.entries.push_back(std::move(e));
    }
    return out;
}

namespace {

// The hash groups of every record that is a photo of the review, left-out ones included, kept
// where two members travel; the members other than the suggested one are marked as not kept.
void add_groups(ExportContents& contents, const std::vector<photo::Record>& all, std::uint32_t threshold) {
    auto& manifest = contents.manifest;
    // Copied only when some record is to be left out.
    const bool unread = std::ranges::any_of(all, scan::unanalysed);
    const auto readable = unread ? grouping::readable_records(all) : std::vector<photo::Record>();
    const auto& records = unread ? readable : all;
    const auto grouped = grouping::build_scan_result(records, threshold, false);
    for (const auto& g : grouped.groups) {
        format::Group group;
        group.kind = std::string(grouping::kind_name(g.kind));
        for (std::size_t i = 0; i < g.indices.size(); ++i) {
            const auto found = contents.entry_of_path.find(records[g.indices[i]].photo.path);
            if (found == contents.entry_of_path.end()) continue;
            group.members.push_back(found->second);
            if (i == g.suggested) group.suggested = static_cast<std::uint32_t>(group.members.size() - 1);
        }
        if (group.members.size() < 2) continue;
        for (std::size_t i = 0; i < group.members.size(); ++i)
            if (i != group.suggested) manifest.entries[group.members[i]].kept = false;
        manifest.groups.push_back(std::move(group));
    }
}

// Writes the planned project to `path`; answers the file's length. A file that changed or
// vanished while it was read travels without its blob, as a file that cannot be read does, and
// the project is planned and written once more.
std::expected<std::uint64_t, std::string> write_planned(format::ProjectPlan plan, ExportContents& contents,
                                                        ExportMode mode,
                                                        const std::optional<util::Secret>& password,
                                                        const std::string& path) {
    const std::filesystem::path target(path);
    const auto folder =
        util::open_folder(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
    if (!folder) return std::unexpected(write_failure(folder.error()));
    const std::string file_name = target.filename().native();
    // What an export killed midway left in this folder goes before a new one starts, and the
    // folder is noted, until the file is in place, so that the next start clears it should this
    // one be killed.
    util::remove_stale_temporaries(folder->get());
    const auto noted = util::remember_written_folder(std::filesystem::absolute(target).parent_path());

    auto& blob_paths = contents.blob_paths;
    auto written = write_file(plan, blob_paths, password, folder->get(), file_name);
    if (!written && written.error().changed_blob) {
        auto again = manifest_without(plan, blob_paths, contents.blob_sizes,
                                      blob_paths[*written.error().changed_blob]);
        if (!again) return std::unexpected(again.error());
        auto replanned = plan_file(*again, contents.blob_sizes, mode, password.has_value());
        if (!replanned) return std::unexpected(replanned.error());
        again = {};
        plan = std::move(*replanned);
        written = write_file(plan, blob_paths, password, folder->get(), file_name);
    }
    if (!written) {
        std::string message = written.error().message();
        if (const auto changed = written.error().changed_blob) message += ": " + blob_paths[*changed];
        return std::unexpected(std::move(message));
    }
    return plan.file_len;
}

}  // namespace

json export_summary_json(const ExportSummary& s) {
    json out = {{"path", s.path}, {"bytes", s.bytes}, {"photos", s.photos}, {"encrypted", s.encrypted}};
    write_export_skipped(out, s.skipped);
    out["unreadable"] = s.unreadable;
    write_left_out(out, s.skipped);
    return out;
}

std::string project_destination(std::string_view dest) {
    // The final component, trailing separators and "." parts aside.
    std::size_t end = dest.size();
    std::size_t start = 0;
    for (;;) {
        while (end > 0 && dest[end - 1] == '/') --end;
        if (end == 0) return std::string(dest);
        const std::size_t slash = dest.rfind('/', end - 1);
        start = slash == std::string_view::npos ? 0 : slash + 1;
        const auto name = dest.substr(start, end - start);
        if (name == "..") return std::string(dest);
        if (name != ".") break;
        end = start;
    }
    const auto name = dest.substr(start, end - start);
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string_view::npos && dot != 0;
    if (has_extension && is_pelvor(name.substr(dot + 1))) return std::string(dest);
    const std::size_t stem_end = start + (has_extension ? dot : name.size());
    return std::string(dest.substr(0, stem_end)) + ".pelvor";
}

std::expected<ExportSummary, std::string> export_job(std::vector<photo::Record> records,
                                                     std::vector<std::string> roots, const std::string& dest,
                                                     ExportMode mode, std::uint32_t threshold,
                                                     const std::string& name,
                                                     std::optional<util::Secret> password) {
    ExportSummary summary;
    summary.encrypted = password.has_value();
    ExportContents contents = collect_entries(records, roots, mode, summary.skipped, readable_size);
    add_groups(contents, records, threshold);
    records.clear();
    records.shrink_to_fit();

    format::Manifest& manifest = contents.manifest;
    manifest.name = name;
    manifest.created = now_seconds();
    manifest.settings = {threshold, 0.0, 0.0};
    manifest.roots = std::move(roots);
    if (manifest.entries.empty()) return std::unexpected(std::string(kNoneExportable));
    summary.photos = manifest.entries.size();
    summary.unreadable = contents.unreadable;

    auto plan = plan_file(manifest, contents.blob_sizes, mode, password.has_value());
    if (!plan) return std::unexpected(plan.error());
    manifest = {};

    summary.path = project_destination(dest);
    auto written = write_planned(std::move(*plan), contents, mode, password, summary.path);
    if (password) password->wipe();
    if (!written) return std::unexpected(std::move(written.error()));
    summary.bytes = *written;
    return summary;
}

void set_export_between_passes_hook(std::function<void()> hook) {
    auto next = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
    std::lock_guard lock(hook_mutex);
    between_passes_hook = std::move(next);
}

CommandResult export_project_command(const std::string& dest, ExportMode mode, std::uint32_t threshold,
                                     const std::string& name, std::optional<util::Secret> password,
                                     Env& env) {
    std::vector<photo::Record> records;
    std::vector<std::string> roots;
    {
        std::lock_guard lock(env.scan.mutex);
        records = env.scan.records;
        roots = env.scan.roots;
    }
    if (records.empty()) return std::unexpected(std::string(kNothingToExport));
    if (roots.empty()) return std::unexpected(std::string(kNoRoots));
    // A relative name would land in whatever folder the process happens to run in.
    if (!platform::is_full_path(dest)) return std::unexpected(dest + ": " + util::system_error_text(EINVAL));
    auto summary =
        export_job(std::move(records), std::move(roots), dest, mode, threshold, name, std::move(password));
    if (!summary) return std::unexpected(std::move(summary.error()));
    return export_summary_json(*summary);
}

}  // namespace pelvor::portable
