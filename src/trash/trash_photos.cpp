#include <cerrno>
#include <chrono>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

#include "platform/path_text.hpp"
#include "trash/commands.hpp"
#include "trash/file_ops.hpp"
#include "trash/trash_folder.hpp"
#include "util/system_error.hpp"

namespace pelvor::trash {
namespace {

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A new batch folder of its own: named by the time, and by the next free millisecond when a
// batch of the same millisecond already holds that name.
std::expected<std::string, std::string> make_batch_folder(const std::filesystem::path& trash) {
    std::error_code ec;
    std::filesystem::create_directories(trash, ec);
    if (ec) return std::unexpected(util::system_error_text(ec));
    std::int64_t id = now_ms();
    for (int attempt = 0; attempt < 10000; ++attempt, ++id) {
        const auto name = std::to_string(id);
        if (::mkdir((trash / name).c_str(), 0777) == 0) return name;
        if (errno != EEXIST) return std::unexpected(util::system_error_text(errno));
    }
    return std::unexpected(util::system_error_text(EEXIST));
}

// Moves back what a failed trashing moved. A photo that cannot return stays in the batch, listed
// with its record kept under the batch, so that it can still be put back later.
std::string roll_back(Env& env, const std::filesystem::path& folder, const std::string& batch_id,
                      const std::vector<ManifestEntry>& moved, std::string error) {
    const auto back = put_back(folder, moved, false);
    const auto settled = settle_batch(folder, back.left);
    for (const auto& problem : back.problems) error += "; " + problem;
    if (!settled)
        error += "; the list of the photos kept in " + platform::path_text(folder) +
                 " could not be written: " + settled.error();
    if (!back.left.empty()) {
        std::unordered_set<std::string_view> kept;
        for (const auto& entry : back.left) kept.insert(entry.original);
        std::lock_guard lock(env.scan.mutex);
        env.scan.trash_batches[batch_id] = take_records(env.scan.records, kept);
    }
    return error;
}

}  // namespace

CommandResult trash_photos_command(const std::vector<std::string>& paths, Env& env) {
    const std::unordered_set<std::string_view> wanted(paths.begin(), paths.end());
    std::vector<std::optional<std::string>> previews(paths.size());
    {
        std::lock_guard lock(env.scan.mutex);
        std::unordered_map<std::string_view, const photo::Record*> first;
        for (const auto& record : env.scan.records) {
            if (!wanted.contains(record.photo.path)) continue;
            if (record.photo.library) return std::unexpected(std::string("library_photo"));
            first.try_emplace(record.photo.path, &record);
        }
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const auto it = first.find(paths[i]);
            if (it != first.end() && it->second->photo.preview != paths[i])
                previews[i] = it->second->photo.preview;
        }
    }

    const auto trash = trash_dir(env.folders);
    if (!trash) return std::unexpected(trash.error());
    const auto batch_id = make_batch_folder(*trash);
    if (!batch_id) return std::unexpected(batch_id.error());
    const auto folder = *trash / *batch_id;

    std::vector<ManifestEntry> entries;
    entries.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& path = paths[i];
        ManifestEntry entry{path, std::to_string(i) + "_" + platform::last_component(path).value_or(""),
                            previews[i]};
        // Only a full path can be put back to where it came from.
        if (!path.starts_with('/') || path.find('\0') != std::string::npos)
            return std::unexpected(
                roll_back(env, folder, *batch_id, entries, path + ": " + util::system_error_text(EINVAL)));
        if (auto moved = move_file(path, folder / entry.stored, AtTarget::keep); !moved)
            return std::unexpected(roll_back(env, folder, *batch_id, entries,
                                             path + ": " + util::system_error_text(moved.error())));
        entries.push_back(std::move(entry));
    }
    // A batch without its manifest could never be listed or put back: undo the moves instead.
    if (auto written = write_batch_manifest(folder, entries); !written)
        return std::unexpected(roll_back(env, folder, *batch_id, entries, written.error()));

    {
        std::lock_guard lock(env.scan.mutex);
        env.scan.trash_batches[*batch_id] = take_records(env.scan.records, wanted);
    }
    json answer = json::object();
    answer["batch_id"] = *batch_id;
    answer["count"] = paths.size();
    return answer;
}

}  // namespace pelvor::trash
