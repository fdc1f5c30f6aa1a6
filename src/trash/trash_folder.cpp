#include "trash/trash_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "trash/file_ops.hpp"
#include "util/atomic_file.hpp"
#include "util/system_error.hpp"

namespace pelvor::trash {
namespace {

std::expected<std::string, int> read_whole(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return std::unexpected(e);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace

std::expected<std::filesystem::path, std::string> trash_dir(const platform::Folders& folders) {
    if (!folders.app_data) return std::unexpected(std::string("unknown path"));
    return *folders.app_data / "trash";
}

bool is_valid_batch_id(std::string_view id) {
    // "a..b" has no path meaning but stays refused, as it always was.
    return !id.empty() && id != "." && id.find_first_of(std::string_view("/\\\0", 3)) == id.npos &&
           id.find("..") == id.npos;
}

std::int64_t batch_when(std::string_view id) {
    const bool plus = id.starts_with('+');
    if (plus) id.remove_prefix(1);  // from_chars takes a minus sign only
    const auto digits = !plus && id.starts_with('-') ? id.substr(1) : id;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    std::int64_t value = 0;
    const auto res = std::from_chars(id.data(), id.data() + id.size(), value);
    return res.ec == std::errc() ? value : 0;
}

std::expected<std::vector<ManifestEntry>, std::string> read_batch_manifest(
    const std::filesystem::path& folder) {
    auto bytes = read_whole(folder / manifest_name);
    if (!bytes) return std::unexpected(util::system_error_text(bytes.error()));
    return read_trash_manifest(*bytes);
}

std::expected<void, std::string> write_batch_manifest(const std::filesystem::path& folder,
                                                      const std::vector<ManifestEntry>& entries) {
    const auto file = folder / manifest_name;
    if (const int e = injected_fault(FileOp::write_manifest, file))
        return std::unexpected(util::system_error_text(e));
    return util::write_file_atomic(file, write_trash_manifest(entries));
}

PutBack put_back(const std::filesystem::path& folder, std::span<const ManifestEntry> entries,
                 bool stop_at_failure) {
    PutBack result;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (auto problem = entry_problem(entry)) {
            result.left.push_back(entry);
            result.problems.push_back(entry.original + ": " + *problem + "; it stays in the trash");
            continue;
        }
        const std::filesystem::path original(entry.original);
        std::error_code ignored;
        std::filesystem::create_directories(original.parent_path(), ignored);
        auto moved = move_file(folder / entry.stored, original, AtTarget::keep);
        if (moved) {
            result.returned.push_back(entry.original);
            continue;
        }
        result.left.push_back(entry);
        if (moved.error().value() == EEXIST) {
            result.problems.push_back(entry.original +
                                      ": another file now stands at this path; the photo stays in the trash");
            continue;
        }
        if (!stop_at_failure) {
            result.problems.push_back(entry.original + ": " + util::system_error_text(moved.error()) +
                                      "; it stays in the trash");
        } else {
            result.problems.push_back(util::system_error_text(moved.error()));
            result.left.insert(result.left.end(), entries.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                               entries.end());
            break;
        }
    }
    return result;
}

std::expected<void, std::string> settle_batch(const std::filesystem::path& folder,
                                              const std::vector<ManifestEntry>& left) {
    if (!left.empty()) return write_batch_manifest(folder, left);
    // Only an empty folder is removed: whatever else it still holds is never deleted here.
    std::error_code ignored;
    std::filesystem::remove(folder / manifest_name, ignored);
    std::filesystem::remove(folder, ignored);
    return {};
}

std::vector<photo::Record> take_records(std::vector<photo::Record>& records,
                                        const std::unordered_set<std::string_view>& paths) {
    std::vector<photo::Record> taken;
    std::vector<photo::Record> kept;
    kept.reserve(records.size());
    for (auto& record : records) {
        if (paths.contains(record.photo.path)) {
            taken.push_back(std::move(record));
        } else {
            kept.push_back(std::move(record));
        }
    }
    records = std::move(kept);
    return taken;
}

}  // namespace pelvor::trash
