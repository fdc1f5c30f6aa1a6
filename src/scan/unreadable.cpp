#include "scan/unreadable.hpp"

#include <cerrno>
#include <nlohmann/json.hpp>

#include "scan/analysis_phase.hpp"
#include "util/file_faults.hpp"
#include "util/regular_file.hpp"

namespace pelvor::scan {

namespace {

std::string_view reason_of(const std::string& path) {
    // Opened for reading and closed at once: nothing is read, and a pipe cannot hold it up.
    int error = util::file_fault(util::FileStep::Open, path);
    if (!error)
        if (auto opened = util::open_regular_file(path); !opened) error = opened.error();
    if (error == ENOENT || error == ENOTDIR) return kGone;
    return error == EACCES || error == EPERM ? kNoPermission : "damaged";
}

}  // namespace

std::vector<UnreadRecord> unread_records(std::span<const photo::Record> records) {
    std::vector<UnreadRecord> out;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (unanalysed(records[i])) out.push_back({i, reason_of(records[i].photo.path)});
    return out;
}

json unreadable_list(std::span<const photo::Record> records, std::span<const UnreadRecord> unread,
                     std::span<const UnlistedEntry> unlisted) {
    json list = json::array();
    for (const auto& u : unread)
        list.push_back({{"path", records[u.index].photo.path}, {"reason", u.reason}});
    for (const auto& u : unlisted)
        list.push_back({{"path", u.path},
                        {"reason", u.reason == Unlisted::FolderNoPermission ? "folder_no_permission"
                                                                            : "name_not_text"}});
    return list;
}

}  // namespace pelvor::scan
