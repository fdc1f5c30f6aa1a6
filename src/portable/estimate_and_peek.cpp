// Two quick looks: how large an export would be, and what a project file holds, from its header.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "format/container.hpp"
#include "portable/commands.hpp"
#include "portable/export_rules.hpp"
#include "util/regular_file.hpp"
#include "util/system_error.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::portable {

namespace {

// What each exported photo adds besides its blobs, roughly its share of the manifest.
constexpr std::uint64_t kEntryEstimate = 340;

std::uint64_t size_or_zero(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

CommandResult export_estimate_command(ExportMode mode, Env& env) {
    ExportSkipped skipped;
    std::uint64_t photos = 0;
    std::uint64_t bytes = 0;
    {
        std::lock_guard lock(env.scan.mutex);
        for (const auto& record : env.scan.records) {
            const photo::Photo& p = record.photo;
            if (!classify_for_export(p, env.scan.roots, skipped)) continue;
            ++photos;
            bytes += kEntryEstimate;
            if (mode != ExportMode::Project) bytes += size_or_zero(p.thumb ? *p.thumb : p.preview);
            if (mode == ExportMode::Originals) bytes += p.size;
        }
    }
    json out = {{"photos", photos}, {"bytes", bytes}};
    write_export_skipped(out, skipped);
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
