#include "util/written_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "util/file_faults.hpp"
#include "util/sweeper.hpp"
#include "util/temporaries.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::util {
namespace {

struct WrittenFolders {
    std::mutex mutex;
    std::filesystem::path lists;
    std::string list_name;  // this process's list, while it has one
    UniqueFd list;          // held open, and locked, as long as the list is there
    std::set<std::string> listed;
    std::size_t holders = 0;
    bool kept = false;  // stays until the process ends, for the next start

    static WrittenFolders& get() {
        static WrittenFolders w;
        return w;
    }

    // Opens a new list of this process; false when none can be made.
    // (The lists are the sweep's own bookkeeping: made and removed beside the file layer, whose
    // steps stay those of the writes themselves.)
    bool open_list() {
        std::error_code ec;
        std::filesystem::create_directories(lists, ec);
        if (ec) return false;
        for (int attempt = 0; attempt < 8; ++attempt) {
            auto name = temporary_name();
            const int fd = ::open((lists / name).c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return false;
            }
            UniqueFd file(fd);
            if (!lock_new_temporary(fd)) continue;
            list_name = std::move(name);
            list = std::move(file);
            return true;
        }
        return false;
    }

    // With no holder left, the writes it named are settled: the list goes.
    void close_list_if_unheld() {
        if (holders > 0 || !list || kept) return;
        ::unlink((lists / list_name).c_str());
        list.reset();
        list_name.clear();
        listed.clear();
    }
};

}  // namespace

void set_written_folder_lists(std::filesystem::path lists) {
    auto& w = WrittenFolders::get();
    std::lock_guard lock(w.mutex);
    if (w.lists == lists) return;
    w.lists = std::move(lists);
    w.list.reset();
    w.list_name.clear();
    w.listed.clear();
    w.kept = false;
}

WrittenFolder remember_written_folder(const std::filesystem::path& folder) {
    // Listed as it really is: a folder reached through a link is swept where it lies, and the
    // sweep never follows a link in a listed folder's last component.
    std::error_code ec;
    auto real = std::filesystem::canonical(folder, ec);
    if (ec) real = folder;
    auto& w = WrittenFolders::get();
    std::lock_guard lock(w.mutex);
    if (w.lists.empty() || !real.is_absolute()) return WrittenFolder(false);
    if (!w.list && !w.open_list()) return WrittenFolder(false);
    if (!w.listed.contains(real.native())) {
        // Each entry ends with a NUL, which no path holds: an entry cut short by a crash has none.
        std::string entry = real.native();
        entry.push_back('\0');
        if (::write(w.list.get(), entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) {
            w.close_list_if_unheld();
            return WrittenFolder(false);
        }
        w.listed.insert(real.native());
    }
    ++w.holders;
    return WrittenFolder(true);
}

WrittenFolder& WrittenFolder::operator=(WrittenFolder&& other) noexcept {
    if (this != &other) {
        WrittenFolder gone(std::move(*this));
        listed_ = std::exchange(other.listed_, false);
    }
    return *this;
}

void WrittenFolder::keep_for_next_start() {
    if (!listed_) return;
    auto& w = WrittenFolders::get();
    std::lock_guard lock(w.mutex);
    w.kept = true;
}

WrittenFolder::~WrittenFolder() {
    if (!listed_) return;
    auto& w = WrittenFolders::get();
    std::lock_guard lock(w.mutex);
    --w.holders;
    w.close_list_if_unheld();
}

void sweep_written_folders_later(std::filesystem::path lists) {
    post_sweep([lists = std::move(lists)] {
        if (file_fault(FileStep::Open, lists) != 0) return;
        const int fd = ::open(lists.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        const UniqueFd folder(fd);
        take_stale_temporary_files(fd, [](int list) {
            struct stat st {};
            if (::fstat(list, &st) != 0) return false;  // kept for a start that can read it
            if (static_cast<std::uint64_t>(st.st_size) > kWrittenFolderListMaxBytes) return true;
            std::string text;
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(list, buffer, sizeof buffer)) != 0) {
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) break;
                text.append(buffer, static_cast<std::size_t>(n));
                // Grown past the bound while it is read: as damaged as one found so.
                if (text.size() > kWrittenFolderListMaxBytes) return true;
            }
            if (n < 0) return false;  // kept for a start that can read it
            std::string_view rest(text);
            bool settled = true;
            for (auto end = rest.find('\0'); end != std::string_view::npos; end = rest.find('\0')) {
                const std::filesystem::path written(rest.substr(0, end));
                rest.remove_prefix(end + 1);
                if (written.is_absolute()) settled = sweep_if_local(written, false) && settled;
            }
            return settled;  // else kept for a start that can give a visible name
        });
    });
}

}  // namespace pelvor::util
