/*
 * Compares the files already standing at an original's places with its bytes as they pass, then
 * rechecks which still match. begin() opens each candidate in the open folder, compare() reads
 * each remaining file at a running offset and drops it at its first difference, and end() keeps
 * those unchanged since they were opened. still_held() rechecks those later, by name.
 */
#include "portable/target_comparison.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "photo/file_age.hpp"
#include "util/file_faults.hpp"
#include "util/file_identity.hpp"

namespace pelvor::portable {

namespace {

// `folder` already holds the file, so only the name after the last '/' is used: "a/b/c.jpg" gives
// "c.jpg", and a name without a slash comes back whole.
std::string_view last_segment(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

}  // namespace

// pread may answer fewer bytes than asked, so it loops; EINTR is retried. A zero read means end of
// file and still answers true with `got` short: asking 10 bytes with 6 left gives got 6.
bool read_exactly(int file, std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& got) {
    got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(file, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

void TargetComparison::begin(int folder, std::span<const std::string> places, std::uint64_t size) {
    clear();
    for (const auto& name : places) {
        // Neither a link nor a pipe slipped in since the places were looked at: only a regular
        // file of the size is read.
        const std::string file(last_segment(name));
        // A nonzero answer from file_fault_at for the open step skips the name before it is
        // opened.
        if (util::file_fault_at(util::FileStep::Open, folder, file) != 0) continue;
        // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a FIFO from waiting for a
        // writer.
        util::UniqueFd fd(
            ::openat(folder, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        File opened{name, std::move(fd), {}};
        // fstat on the descriptor checks the file that will be read, and keeps its stat for end().
        if (!opened.fd || ::fstat(opened.fd.get(), &opened.opened) != 0 || !S_ISREG(opened.opened.st_mode) ||
            static_cast<std::uint64_t>(opened.opened.st_size) != size)
            continue;
        files_.push_back(std::move(opened));
    }
}

std::optional<util::UniqueFd> TargetComparison::compare(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> theirs(bytes.size());
    std::optional<util::UniqueFd> dropped;
    for (auto it = files_.begin(); it != files_.end();) {
        std::size_t got = 0;
        // A read error, a short read or a differing byte each drop the file.
        if (read_exactly(it->fd.get(), offset_, theirs, got) && got == bytes.size() &&
            std::equal(bytes.begin(), bytes.end(), theirs.begin())) {
            ++it;
            continue;
        }
        // Only the first file dropped in this call is kept; later ones close as they are erased.
        if (!dropped) dropped = std::move(it->fd);
        it = files_.erase(it);
    }
    offset_ += bytes.size();
    // While some file is still alike, the dropped descriptor closes here and nothing is answered.
    if (!files_.empty()) return std::nullopt;
    return dropped;
}

std::vector<ComparedFile> TargetComparison::end() {
    std::vector<ComparedFile> out;
    for (auto& file : files_) {
        struct stat now {};
        // After chunks of 4096, 4096 and 100 bytes, offset_ is 8292, so a file that grew or shrank
        // since begin() fails.
        if (::fstat(file.fd.get(), &now) != 0 || !util::as_seen(file.opened, now) ||
            static_cast<std::uint64_t>(now.st_size) != offset_)
            continue;
        out.push_back({file.name, now});
    }
    clear();
    return out;
}

void TargetComparison::clear() {
    files_.clear();
    offset_ = 0;
}

std::vector<HeldCopy> still_held(int folder, std::span<const ComparedFile> compared) {
    std::vector<HeldCopy> out;
    for (const auto& [name, was] : compared) {
        struct stat now {};
        const std::string file(last_segment(name));
        // AT_SYMLINK_NOFOLLOW stats a link itself, so a link in the name's place fails S_ISREG.
        if (::fstatat(folder, file.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
            util::as_seen(was, now))
            out.push_back({name, now.st_dev, now.st_ino, photo::file_age(now.st_mtim.tv_sec)});
    }
    return out;
}

}  // namespace pelvor::portable
