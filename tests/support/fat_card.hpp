// A FAT file system image of its own, mounted through FUSE (`fusefat`) for the life of the object,
// when this machine can: such a card stamps a file with the current time when it is renamed, and
// keeps times in steps of two seconds. Without FUSE, the program or the right to mount, `path()`
// is empty and `why_not()` says which is missing.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace pelvor::test {

class FatCard {
public:
    FatCard() : dir_("fat") {
        const auto image = dir_ / "card.img";
        mount_ = dir_ / "card";
        std::filesystem::create_directories(mount_);
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_not_ = "no /dev/fuse to use";
            return;
        }
        if (!run("command -v fusefat mkfs.vfat fusermount >/dev/null")) {
            why_not_ = "fusefat, mkfs.vfat or fusermount is not installed";
            return;
        }
        if (!run("truncate -s 64M '" + image.string() + "' && mkfs.vfat '" + image.string() +
                 "' >/dev/null 2>&1") ||
            !run("fusefat -o rw+ '" + image.string() + "' '" + mount_.string() + "' >/dev/null 2>&1")) {
            why_not_ = "the FAT image could not be made or mounted";
            return;
        }
        struct stat card {};
        struct stat here {};
        if (::stat(mount_.c_str(), &card) != 0 || ::stat(dir_.path().c_str(), &here) != 0 ||
            card.st_dev == here.st_dev) {
            why_not_ = "the FAT image did not mount";
            return;
        }
        path_ = mount_;
    }
    ~FatCard() {
        if (path_) run("fusermount -u '" + mount_.string() + "' >/dev/null 2>&1");
    }
    FatCard(const FatCard&) = delete;
    FatCard& operator=(const FatCard&) = delete;

    const std::optional<std::filesystem::path>& path() const { return path_; }
    const std::string& why_not() const { return why_not_; }

private:
    static bool run(const std::string& command) {
        const int status = std::system(command.c_str());
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    TempDir dir_;
    std::filesystem::path mount_;
    std::optional<std::filesystem::path> path_;
    std::string why_not_;
};

}  // namespace pelvor::test
