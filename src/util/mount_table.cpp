#include "util/mount_table.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

namespace pelvor::util {
namespace {

// A field of the table, with the octal escapes the kernel writes for a space, a tab, a line
// break and a backslash ("\040") undone.
std::string unescaped(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// Whether `point` is `path` or one of its folders, component by component.
bool holds(const std::filesystem::path& point, const std::filesystem::path& path) {
    auto p = path.begin();
    for (auto q = point.begin(); q != point.end(); ++q, ++p) {
        if (q->empty()) continue;  // the empty last part of a point written with a slash at its end
        if (p == path.end() || *p != *q) return false;
    }
    return true;
}

}  // namespace

bool is_network_file_system_type(std::string_view type) {
    // FUSE gives its own drivers' types as "fuse.<driver>" (fuse.sshfs, fuse.fusefat).
    if (type == "fuse" || type == "fuseblk" || type.starts_with("fuse.")) return true;
    static constexpr std::array<std::string_view, 16> kNetwork{
        "nfs", "nfs4", "cifs", "smb3",  "smbfs", "ncpfs", "ncp",    "coda",
        "afs", "ceph", "9p",   "ocfs2", "gfs2",  "gfs",   "lustre", "gpfs"};
    for (const auto known : kNetwork)
        if (type == known) return true;
    return false;
}

MountTable MountTable::parse(std::string_view mountinfo) {
    MountTable table;
    std::istringstream lines{std::string(mountinfo)};
    std::string line;
    while (std::getline(lines, line)) {
        // "36 35 98:0 /root /mount/point options optional... - type source super-options"
        std::istringstream fields(line);
        std::vector<std::string> before;
        std::string field;
        while (fields >> field && field != "-") before.push_back(field);
        std::string type;
        if (before.size() < 5 || !(fields >> type)) continue;
        table.mounts_.push_back(
            {std::filesystem::path(unescaped(before[4])), is_network_file_system_type(type)});
    }
    return table;
}

MountTable MountTable::read() {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return {};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parse(text);
}

bool MountTable::on_network(const std::filesystem::path& path) const {
    std::error_code ec;
    const auto whole = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) return false;
    const Mount* found = nullptr;
    std::size_t longest = 0;
    for (const auto& mount : mounts_) {
        const std::size_t length = mount.point.native().size();
        // The deepest point that holds the path; of two at one point, the one mounted last.
        if (holds(mount.point, whole) && (found == nullptr || length >= longest)) {
            found = &mount;
            longest = length;
        }
    }
    return found != nullptr && found->network;
}

}  // namespace pelvor::util
