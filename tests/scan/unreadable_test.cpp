// What a scan could not read is told to the page, each file or folder once, with why: a photo
// that gave no picture, one the user may not read, a folder the user may not open, and photos
// whose names are not text. The scan runs in a child process as a user without root's rights.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "photo_fixture.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace pelvor::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChild = PELVOR_UNREADABLE_SCAN_CHILD;

struct ChildScan {
    int status = -1;                           // the child's exit status
    std::map<std::string, std::string> named;  // path below the photos -> reason
};

ChildScan scan_as_user(const fs::path& folder) {
    const auto out = folder / "named.json";
    std::string arg = folder.string();
    char* argv[] = {const_cast<char*>(kChild), arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    pid_t pid = 0;
    ChildScan scan;
    const int spawned = ::posix_spawn(&pid, kChild, &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0 || ::waitpid(pid, &scan.status, 0) != pid || !WIFEXITED(scan.status)) return scan;
    scan.status = WEXITSTATUS(scan.status);
    std::ifstream in(out);
    std::string line;
    const std::string photos = (folder / "photos").string() + "/";
    while (std::getline(in, line))
        for (const auto& entry : nlohmann::json::parse(line)) {
            auto path = entry.at("path").get<std::string>();
            if (path.starts_with(photos)) path.erase(0, photos.size());
            EXPECT_TRUE(scan.named.emplace(path, entry.at("reason").get<std::string>()).second)
                << path << " twice";
        }
    return scan;
}

}  // namespace

TEST(Unreadable, EachFileAndFolderIsNamedWithWhy) {
    TempDir dir;
    const auto photos = dir.path() / "photos";
    write_jpeg(photos / "good.jpg", 64, 48, 1);
    write_jpeg(photos / "locked.jpg", 64, 48, 2);
    write_jpeg(photos / "closed" / "inside.jpg", 64, 48, 3);
    write_jpeg(photos / "odd\xff.jpg", 64, 48, 4);
    write_jpeg(photos / "dir\xfe" / "x.jpg", 64, 48, 5);
    write_text(photos / "empty.jpg", "");
    write_text(photos / "notes.png", "a shopping list, not a picture");
    std::string whole;
    {
        std::ifstream in(photos / "good.jpg", std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    write_text(photos / "cut.jpg", whole.substr(0, whole.size() / 2));
    // The child's user walks the tree and keeps its cache in "local".
    for (const auto& f : {dir.path(), photos, photos / "dir\xfe"}) fs::permissions(f, fs::perms(0755));
    fs::create_directory(dir.path() / "local");
    fs::permissions(dir.path() / "local", fs::perms::all);
    fs::permissions(photos / "locked.jpg", fs::perms::none);
    fs::permissions(photos / "closed", fs::perms::none);

    const auto first = scan_as_user(dir.path());
    if (first.status == 3) GTEST_SKIP() << "the scan could not be run without root's rights";
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(first.named, (std::map<std::string, std::string>{
                               {"empty.jpg", "damaged"},
                               {"notes.png", "damaged"},
                               {"cut.jpg", "damaged"},
                               {"locked.jpg", "no_permission"},
                               {"closed", "folder_no_permission"},
                               {"odd\uFFFD.jpg", "name_not_text"},
                               {"dir\uFFFD/x.jpg", "name_not_text"},
                           }));

    // Once it may be read, the photo is read: what the last scan kept of it is not taken over.
    fs::permissions(photos / "locked.jpg", fs::perms(0644));
    const auto second = scan_as_user(dir.path());
    ASSERT_EQ(second.status, 0);
    EXPECT_FALSE(second.named.contains("locked.jpg"));
    EXPECT_EQ(second.named.size(), first.named.size() - 1);
}

}  // namespace pelvor::test
