// A temporary world for trash tests: photo files on disk, the managed state filled by hand and
// the per-user folders pointing inside it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "session/env.hpp"
#include "support/temp_dir.hpp"
#include "trash/aside_copies.hpp"
#include "util/file_faults.hpp"
#include "util/injected_faults.hpp"
#include "util/sweeper.hpp"

namespace pelvor::trash::testing {

namespace fs = std::filesystem;

using test::TempDir;
inline std::string read_file(const fs::path& p) { return test::read_text(p); }
inline void write_file(const fs::path& p, const std::string& bytes) { test::write_text(p, bytes); }

// A record of the file at `path` as a scan makes it: with the file's size and time when it is there.
inline photo::Record record_for(const std::string& path, const std::string& preview = "") {
    photo::Record r;
    r.photo.path = path;
    r.photo.name = fs::path(path).filename().string();
    r.photo.preview = preview.empty() ? path : preview;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        r.photo.size = static_cast<std::uint64_t>(st.st_size);
        r.modified = st.st_mtim.tv_sec < 0 ? 0 : st.st_mtim.tv_sec;
    }
    return r;
}

class TrashTest : public ::testing::Test {
protected:
    // As the program does: a sweep deletes a set-aside photo only once the trash holds its copy.
    TrashTest() {
        folders.app_data = dir.path() / "data";
        util::set_aside_copies(aside_copies_in(trash()));
    }
    ~TrashTest() override {
        util::wait_for_sweeps();  // those an emptying asked for work in this test's folders
        util::set_file_fault_hook(nullptr);
        util::set_aside_copies(nullptr);
    }

    // A photo file with the given bytes under the temporary folder; answers its full path.
    std::string photo(const std::string& relative, const std::string& bytes = "jpeg bytes") {
        const auto p = dir.path() / "photos" / relative;
        write_file(p, bytes);
        return p.string();
    }
    fs::path trash() const { return *folders.app_data / "trash"; }
    // No batch and nothing of ours left in the trash folder (which may not exist at all).
    bool trash_is_bare() const { return !fs::exists(trash()) || fs::is_empty(trash()); }
    std::vector<std::string> record_paths() const {
        std::vector<std::string> out;
        for (const auto& r : state.records) out.push_back(r.photo.path);
        return out;
    }

    TempDir dir;
    ScanState state;
    Cancel cancel{false};
    NullEmitter events;
    platform::Folders folders;
    Env env{state, cancel, events, folders};
};

}  // namespace pelvor::trash::testing
