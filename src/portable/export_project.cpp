#include "portable/export_project.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "format/container.hpp"
#include "grouping/scan_result.hpp"
#include "portable/entry_values.hpp"
#include "portable/staged_file.hpp"
#include "util/system_error.hpp"

namespace pelvor::portable {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;

// The size of a regular file that can be opened for reading, or none.
std::optional<std::uint64_t> readable_size(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// The blobs as files on disk, read afresh on each pass. A file that can no longer be read, or
// reads differently, is a file that changed since the export looked at it.
class FileBlobs final : public format::BlobSource {
public:
    explicit FileBlobs(std::vector<std::string> paths) : paths_(std::move(paths)) {}

    std::expected<void, std::string> read(std::uint32_t index, const format::ChunkSink& sink) override {
        const auto changed = std::unexpected(std::string(format::kBlobChanged));
        const int fd = ::open(paths_[index].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return changed;
        UniqueFd file(fd);
        if (!buffer_) buffer_ = std::make_unique<std::uint8_t[]>(kReadChunk);
        for (;;) {
            const ssize_t n = ::read(fd, buffer_.get(), kReadChunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                return changed;
            }
            if (n == 0) return {};
            if (auto r = sink(std::span<const std::uint8_t>(buffer_.get(), static_cast<std::size_t>(n))); !r) return r;
        }
    }

private:
    std::vector<std::string> paths_;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

bool is_pelvor(std::string_view ext) {
    constexpr std::string_view word = "pelvor";
    if (ext.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

std::int64_t now_seconds() {
    const std::time_t t = std::time(nullptr);
    return t > 0 ? static_cast<std::int64_t>(t) : 0;
}

std::string write_failure(int code) { return "could not write the file: " + util::system_error_text(code); }

}  // namespace

json export_summary_json(const ExportSummary& s) {
    json out = {{"path", s.path}, {"bytes", s.bytes}, {"photos", s.photos}, {"encrypted", s.encrypted}};
    write_export_skipped(out, s.skipped);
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
        if (name == ".." ) return std::string(dest);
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
                                                     const std::string& name, std::optional<util::Secret> password) {
    ExportSummary summary;
    summary.encrypted = password.has_value();
    format::Manifest manifest;
    std::vector<std::string> blob_paths;
    std::vector<std::uint64_t> blob_sizes;
    std::unordered_map<std::string, std::uint32_t> entry_of_path;

    const auto add_blob = [&](const std::string& path) -> std::optional<std::uint32_t> {
        const auto size = readable_size(path);
        if (!size) return std::nullopt;
        blob_paths.push_back(path);
        blob_sizes.push_back(*size);
        return static_cast<std::uint32_t>(blob_paths.size() - 1);
    };

    for (const auto& record : records) {
        const photo::Photo& p = record.photo;
        auto relative = classify_for_export(p, roots, summary.skipped);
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
        e.extra = extra_item(p);
        e.kept = true;
        if (mode != ExportMode::Project) e.thumbnail = add_blob(p.thumb ? *p.thumb : p.preview);
        if (mode == ExportMode::Originals) e.original = add_blob(p.path);
        entry_of_path[p.path] = static_cast<std::uint32_t>(manifest.entries.size());
        manifest.entries.push_back(std::move(e));
    }

    // The hash groups of every record, left-out ones included, kept where two members travel.
    const auto grouped = grouping::build_scan_result(records, threshold, false);
    for (const auto& g : grouped.groups) {
        format::Group group;
        group.kind = std::string(grouping::kind_name(g.kind));
        for (std::size_t i = 0; i < g.indices.size(); ++i) {
            const auto found = entry_of_path.find(records[g.indices[i]].photo.path);
            if (found == entry_of_path.end()) continue;
            group.members.push_back(found->second);
            if (i == g.suggested) group.suggested = static_cast<std::uint32_t>(group.members.size() - 1);
        }
        if (group.members.size() < 2) continue;
        for (std::size_t i = 0; i < group.members.size(); ++i)
            if (i != group.suggested) manifest.entries[group.members[i]].kept = false;
        manifest.groups.push_back(std::move(group));
    }
    records.clear();
    records.shrink_to_fit();

    manifest.name = name;
    manifest.created = now_seconds();
    manifest.settings = {threshold, 0.0, 0.0};
    manifest.roots = std::move(roots);
    if (manifest.entries.empty()) return std::unexpected(std::string(kNoneExportable));
    summary.photos = manifest.entries.size();

    auto plan = format::plan_project(manifest, blob_sizes, mode != ExportMode::Project,
                                     mode == ExportMode::Originals, password.has_value());
    if (!plan) return std::unexpected(format::container_error_message(plan.error()));
    // The reader refuses anything larger, so such a file could never be opened again.
    if (plan->file_len > format::kMaxProjectFile) return std::unexpected(std::string(kTooLargeToOpen));
    manifest = {};

    summary.path = project_destination(dest);
    const std::filesystem::path target(summary.path);
    const auto folder = open_folder(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
    if (!folder) return std::unexpected(write_failure(folder.error()));
    auto staged = StagedFile::create(folder->get(), target.filename().native());
    if (!staged) return std::unexpected(write_failure(staged.error()));

    FileBlobs blobs(std::move(blob_paths));
    std::optional<std::string_view> key_text;
    if (password) key_text = password->view();
    auto written = format::write_project(*plan, blobs, key_text, [&](std::span<const std::uint8_t> bytes) {
        auto r = staged->write(bytes);
        return r ? std::expected<void, std::string>{} : std::unexpected(write_failure(r.error()));
    });
    key_text.reset();
    if (password) password->wipe();
    if (!written) return std::unexpected(written.error().message());
    if (auto r = staged->finish(); !r) return std::unexpected(write_failure(r.error()));
    if (auto r = staged->install(folder->get(), true); !r) return std::unexpected(write_failure(r.error()));
    summary.bytes = plan->file_len;
    return summary;
}

CommandResult export_project_command(const std::string& dest, ExportMode mode, std::uint32_t threshold,
                                     const std::string& name, std::optional<util::Secret> password, Env& env) {
    std::vector<photo::Record> records;
    std::vector<std::string> roots;
    {
        std::lock_guard lock(env.scan.mutex);
        records = env.scan.records;
        roots = env.scan.roots;
    }
    if (records.empty()) return std::unexpected(std::string(kNothingToExport));
    if (roots.empty()) return std::unexpected(std::string(kNoRoots));
    auto summary = export_job(std::move(records), std::move(roots), dest, mode, threshold, name, std::move(password));
    if (!summary) return std::unexpected(std::move(summary.error()));
    return export_summary_json(*summary);
}

}  // namespace pelvor::portable
