// Where the benchmarks keep the photos they generate. With PELVOR_BENCH_DIR set: there, kept and
// reused by later runs (a large library takes many minutes to generate and scan). Without it: a
// folder of this run's own, made by mkdtemp in the temporary folder and removed when the run
// ends, so that two checkouts benchmarking at once never share a half-written set.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace pelvor::bench {

class BenchFolder {
public:
    BenchFolder() {
        if (const char* d = std::getenv("PELVOR_BENCH_DIR"); d != nullptr && *d != '\0') {
            path_ = d;
            return;
        }
        std::string templ = (std::filesystem::temp_directory_path() / "pelvor-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
        path_ = templ;
        owned_ = true;
    }
    ~BenchFolder() {
        if (!owned_) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool owned_ = false;  // made for this run, so removed with it
};

// The one folder of this process (made on first use).
inline const std::filesystem::path& bench_root() {
    static const BenchFolder folder;
    return folder.path();
}

}  // namespace pelvor::bench
