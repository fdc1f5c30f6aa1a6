// A temporary world for trash tests: photo files on disk, the managed state filled by hand and
// the per-user folders pointing inside it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "scan/env.hpp"
#include "trash/file_ops.hpp"

namespace pelvor::trash::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("pelvor-trash-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& path() const { return root_; }

private:
    fs::path root_;
};

inline photo::Record record_for(const std::string& path, const std::string& preview = "") {
    photo::Record r;
    r.photo.path = path;
    r.photo.name = fs::path(path).filename().string();
    r.photo.preview = preview.empty() ? path : preview;
    return r;
}

class TrashTest : public ::testing::Test {
protected:
    TrashTest() { folders.app_data = dir.path() / "data"; }
    ~TrashTest() override { set_fault_hook(nullptr); }

    // A photo file with the given bytes under the temporary folder; answers its full path.
    std::string photo(const std::string& relative, const std::string& bytes = "jpeg bytes") {
        const auto p = dir.path() / "photos" / relative;
        write_file(p, bytes);
        return p.string();
    }
    fs::path trash() const { return *folders.app_data / "trash"; }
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
