// Two quick looks: how large an export would be, and what a project file holds, from its header.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include "format/container.hpp"
#include "portable/commands.hpp"
#include "portable/export_project.hpp"
#include "portable/export_rules.hpp"
#include "scan/analysis_phase.hpp"
#include "util/regular_file.hpp"
#include "util/system_error.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::portable {

namespace {

// A review of many photos is estimated from runs of consecutive ones spread over it: encoding
// and compressing the whole manifest takes seconds at 100,000 photos, while the photos' shares of
// the compressed manifest differ little, and consecutive ones compress against each other as
// they do in the file.
constexpr std::size_t kSampleRuns = 32;
constexpr std::size_t kSampleRun = 64;

// A blob file's size as the file system reports it, without opening the file; none for what the
// export could not read as a file.
std::optional<std::uint64_t> reported_size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// Positions in `travelling` of the sample: all of them when few, else the runs.
std::vector<std::size_t> sample_of(std::size_t travelling) {
    std::vector<std::size_t> out;
    if (travelling <= kSampleRuns * kSampleRun) {
        for (std::size_t i = 0; i < travelling; ++i) out.push_back(i);
        return out;
    }
    const std::size_t step = (travelling - kSampleRun) / (kSampleRuns - 1);
    for (std::size_t run = 0; run < kSampleRuns; ++run)
        for (std::size_t i = 0; i < kSampleRun; ++i) out.push_back(run * step + i);
    return out;
}

}  // namespace

// Counts what the writer writes: the blobs' files as they are now, and the manifest encoded and
// compressed as the writer does it (for a large review, that of a sample, scaled). The groups are
// left out: they need the similarity threshold, which only the export is given, and come to a
// few bytes a grouped photo. A password adds its key's parameters and 16 bytes a MiB.
CommandResult export_estimate_command(ExportMode mode, Env& env) {
    ExportSkipped skipped;
    std::uint64_t photos = 0;
    std::uint64_t unreadable = 0;  // of them, the files that gave no picture
    std::vector<std::uint64_t> blob_sizes;
    std::vector<photo::Record> sample;
    std::vector<std::string> roots;
    {
        std::lock_guard lock(env.scan.mutex);
        roots = env.scan.roots;
        std::vector<const photo::Record*> travelling;
        for (const auto& record : env.scan.records) {
            const photo::Photo& p = record.photo;
            if (!classify_for_export(p, roots, skipped)) continue;
            travelling.push_back(&record);
            if (scan::unanalysed(record)) ++unreadable;
            if (mode != ExportMode::Project)
                if (const auto size = reported_size(thumbnail_file(p))) blob_sizes.push_back(*size);
            if (mode == ExportMode::Originals)
                if (const auto size = reported_size(p.path)) blob_sizes.push_back(*size);
        }
        photos = travelling.size();
        for (const auto at : sample_of(travelling.size())) sample.push_back(*travelling[at]);
    }
    std::uint64_t bytes = 0;
    if (photos > 0) {
        ExportSkipped again;
        ExportContents contents = collect_entries(sample, roots, mode, again, reported_size);
        contents.manifest.roots = std::move(roots);
        sample.clear();
        // The file's plan with the sample's manifest and every blob, its manifest then scaled.
        const auto plan = format::plan_project(contents.manifest, blob_sizes, mode != ExportMode::Project,
                                               mode == ExportMode::Originals, false);
        if (plan) {
            const auto stored = plan->stored_manifest.size();
            bytes = plan->file_len - stored + stored * photos / contents.manifest.entries.size();
        } else {
            // Too large to be written at all: the blobs tell the size well enough.
            for (const auto size : blob_sizes) bytes += size;
        }
    }
    json out = {{"photos", photos}, {"bytes", bytes}};
    write_export_skipped(out, skipped);
    out["unreadable"] = unreadable;
    write_left_out(out, skipped);
    return out;
}

CommandResult peek_project_command(const std::string& path, Env&) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::unexpected("could not open the file: " + util::system_error_text(errno));
    // Opened without waiting: a FIFO named here would otherwise hold up every later command. A
    // folder or a FIFO is there, but cannot be read as a file.
    auto opened = util::open_regular_file(path);
    if (!opened)
        return std::unexpected(
            (S_ISREG(st.st_mode) ? "could not open the file: " : "could not read the file: ") +
            util::system_error_text(opened.error()));
    util::UniqueFd file = std::move(opened->fd);
    const int fd = file.get();
    // The whole header of any readable file lies within its first kMaxPrefix bytes.
    std::vector<std::uint8_t> start(format::kMaxPrefix);
    std::size_t done = 0;
    while (done < start.size()) {
        const ssize_t n = ::read(fd, start.data() + done, start.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected("could not read the file: " + util::system_error_text(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    file.reset();
    start.resize(done);
    const auto read = format::read_header(start);
    if (!read) return std::unexpected(format::container_error_message(read.error()));
    const auto& h = read->header;
    return json{{"encrypted", (h.flags & format::kFlagSealed) != 0},
                {"has_thumbnails", (h.flags & format::kFlagThumbnails) != 0},
                {"has_originals", (h.flags & format::kFlagOriginals) != 0},
                {"photos", h.blob_count},
                {"bytes", opened->size}};
}

}  // namespace pelvor::portable
