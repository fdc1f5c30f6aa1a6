// The folders a process writes temporary files into besides the program's own (a project's
// folder, the folders of restored originals, the previews an import fills, a photo's folder
// when a move crosses file systems) are listed on disk before the first temporary file goes
// there, so that the next start can sweep what a killed process left in them. Each process
// keeps one list in `lists`, named and locked like a temporary file of its own, while any of its
// writes there may be under way; once they are settled the list goes. Without a folder set,
// nothing is listed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

namespace pelvor::util {

void set_written_folder_lists(std::filesystem::path lists);

// Keeps a folder on this process's list while it lives; the list goes with the last one.
class WrittenFolder {
public:
    WrittenFolder() = default;
    WrittenFolder(WrittenFolder&& other) noexcept : listed_(std::exchange(other.listed_, false)) {}
    WrittenFolder& operator=(WrittenFolder&& other) noexcept;
    ~WrittenFolder();

    // Something of the user's stays under a hidden name in the folder (the disk refused it a
    // visible one): the list keeps naming it past the last holder, until this process ends, so
    // that the next start gives it a visible name there.
    void keep_for_next_start();

private:
    friend WrittenFolder remember_written_folder(const std::filesystem::path& folder);
    explicit WrittenFolder(bool listed) : listed_(listed) {}
    bool listed_ = false;
};

// Lists one folder (once per list); never fails: an unlisted folder is still swept by the next
// write there.
[[nodiscard]] WrittenFolder remember_written_folder(const std::filesystem::path& folder);

// The size no list of one run reaches (each folder is listed once, with its path): a list grown
// past it is damaged and is not read.
inline constexpr std::uint64_t kWrittenFolderListMaxBytes = std::uint64_t{64} << 20;

// Queues, on the sweeping thread, the sweep of every folder on a list in `lists` whose process
// is gone, then the removal of that list, which stays for the next start while a set-aside photo
// in one of its folders keeps a hidden name. A list larger than kWrittenFolderListMaxBytes goes
// unread: the folders it names are swept by the next write there.
void sweep_written_folders_later(std::filesystem::path lists);

}  // namespace pelvor::util
