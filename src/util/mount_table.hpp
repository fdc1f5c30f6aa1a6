// The file systems this process sees, as the kernel lists them in procfs: which kind a path lies
// on is told from the path's text alone, with no call on the path (on a share that stopped
// answering, any call waits for good).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelvor::util {

class MountTable {
public:
    // The table as it stands now; empty when it cannot be read (then nothing is on a network).
    static MountTable read();
    // The table of a text in the layout of /proc/self/mountinfo.
    static MountTable parse(std::string_view mountinfo);

    // Whether `path` lies on a network or FUSE file system (NFS, SMB, sshfs, a card through a FUSE
    // driver, and the like), whose daemon or server may stop answering. A relative path is taken
    // from the working folder. Taken as written: a link in the path is not followed, so a link on
    // the local disk into a share is not seen.
    bool on_network(const std::filesystem::path& path) const;

private:
    struct Mount {
        std::filesystem::path point;
        bool network = false;
    };
    std::vector<Mount> mounts_;  // in the order mounted: a later one over the same point hides the earlier
};

// Whether a file system type of the table names one whose place may stop answering.
bool is_network_file_system_type(std::string_view type);

}  // namespace pelvor::util
