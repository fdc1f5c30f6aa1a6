// The child process of the hostile-scan test: one scan of <folder>/photos with eight workers
// whatever the machine has, so that its peak memory is the scan's alone. Exits 0 when all
// sixteen files were scanned and none of them yielded a picture.
//   hostile_scan_child <folder>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <filesystem>
#include <iostream>

#include "scan/scan_job.hpp"
#include "scan_env.hpp"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::cerr << "usage: hostile_scan_child <folder>\n";
        return 2;
    }
    const fs::path folder = argv[1];
    tbb::global_control workers(tbb::global_control::max_allowed_parallelism, 9);
    tbb::task_arena arena(8);
    pelvor::test::ScanEnv s;
    s.folders.local_data = folder / "local";
    const auto n =
        arena.execute([&] { return pelvor::scan::scan_job(s.env, {(folder / "photos").string()}); });
    if (!n) {
        std::cerr << "the scan failed: " << n.error() << "\n";
        return 1;
    }
    if (*n != 16u) {
        std::cerr << "the scan found " << *n << " photos, not 16\n";
        return 1;
    }
    int status = 0;
    for (const auto& r : s.state.records) {
        if (r.photo.blur) {
            std::cerr << "a picture was measured: " << r.photo.path << "\n";
            status = 1;
        }
    }
    return status;
}
