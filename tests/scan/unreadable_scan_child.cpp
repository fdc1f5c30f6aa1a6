// The child process of the unreadable-files test: one scan of <folder>/photos by a user who may
// not read what the test locked. Root reads every file whatever its mode, so a child started as
// root first becomes the unprivileged user "nobody". Writes the payload of "scan-unanalysed" on
// its standard output and exits 0, or 1 when the scan failed, or 3 when it could not give up root.
//   unreadable_scan_child <folder>
#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "scan/scan_job.hpp"
#include "scan_env.hpp"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::cerr << "usage: unreadable_scan_child <folder>\n";
        return 2;
    }
    if (::geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            std::cerr << "could not give up root\n";
            return 3;
        }
    }
    const fs::path folder = argv[1];
    pelvor::test::ScanEnv s;
    s.folders.local_data = folder / "local";
    const auto n = pelvor::scan::scan_job(s.env, {(folder / "photos").string()});
    if (!n) {
        std::cerr << "the scan failed: " << n.error() << "\n";
        return 1;
    }
    for (const auto& payload : s.events.payloads("scan-unanalysed")) std::cout << payload << "\n";
    return 0;
}
