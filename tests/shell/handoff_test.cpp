#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "config/app_config.hpp"
#include "shell/commands.hpp"
#include "shell_fixture.hpp"

namespace pelvor::shell::test {
namespace {

CommandResult error(std::string text) { return std::unexpected(std::move(text)); }

bool process_gone(int pid) {
    // A reaped child leaves no /proc entry; an unreaped one stays behind as a zombie. Reaping
    // sends no word to anyone but the reaper, so its outcome is looked for until a generous limit.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::filesystem::exists("/proc/" + std::to_string(pid))) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class HandOff : public ::testing::Test {
protected:
    HandOff() {
        std::filesystem::create_directories(dir / "bin");
        std::filesystem::create_directories(dir / "other");
        std::filesystem::copy_file(record_argv_program(), dir / "bin" / "viewer");
    }
    TempDir dir;
    ScopedEnv path{"PATH", (dir / "empty").string() + "::" + (dir / "bin").string()};
    ScopedEnv record{"PELVOR_RECORD_ARGV", (dir / "argv.json").string()};
};

TEST_F(HandOff, EachPathReachesTheProgramAsOneArgumentUnchanged) {
    const std::vector<std::string> paths = {"/photos/with space.jpg",
                                            "/photos/ends with backslash\\",
                                            "-n",
                                            "",
                                            "$(touch /tmp/x)",
                                            "a\"b'c;|&",
                                            "\xff\xfe raw bytes",
                                            "line\nbreak"};
    for (const std::string& app_path :
         std::vector<std::string>{"viewer", (dir / "bin" / "viewer").string()}) {
        std::filesystem::remove(dir / "argv.json");
        ASSERT_EQ(share_to_app_command(app_path, paths), json(nullptr)) << app_path;
        const auto rec = wait_for_record(dir / "argv.json");
        ASSERT_TRUE(rec) << "the program did not run";
        ASSERT_EQ((*rec)["args"].size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (i == 6) continue;  // raw bytes come back replaced in JSON
            EXPECT_EQ((*rec)["args"][i], paths[i]);
        }
        EXPECT_TRUE(process_gone((*rec)["pid"].get<int>())) << "the child was not reaped";
    }
}

TEST_F(HandOff, StartFailuresAnswerTheirTexts) {
    std::filesystem::copy_file(record_argv_program(), dir / "other" / "local-only");
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir / "other");  // the current folder is never searched
    EXPECT_EQ(share_to_app_command("local-only", {"/a.jpg"}), error("program not found"));
    std::filesystem::current_path(old);

    EXPECT_EQ(share_to_app_command("", {"/a.jpg"}), error("program path has no file name"));
    EXPECT_EQ(share_to_app_command((dir / "bin").string() + "/", {"/a.jpg"}),
              error("program path has no file name"));
    EXPECT_EQ(share_to_app_command("no-such-viewer", {"/a.jpg"}), error("program not found"));
    EXPECT_EQ(share_to_app_command("viewer", {std::string("a\0b", 3)}),
              error("nul byte found in provided data"));
    EXPECT_EQ(share_to_app_command((dir / "other").string(), {"/a.jpg"}),
              error("Permission denied (os error 13)"));
    EXPECT_EQ(share_to_app_command((dir / "missing" / "viewer").string(), {"/a.jpg"}),
              error("No such file or directory (os error 2)"));
    EXPECT_FALSE(std::filesystem::exists(dir / "argv.json"));
}

TEST_F(HandOff, NoPathsStartsNothing) {
    // Each of these would answer an error had anything been looked up or started: no name, no
    // such program, a folder and a file that cannot be run.
    write_file(dir / "not-a-program", "plain text");
    for (const std::string& app_path : {std::string(), std::string("no-such-viewer"),
                                        (dir / "other").string(), (dir / "not-a-program").string()}) {
        EXPECT_EQ(share_to_app_command(app_path, {}), json(nullptr)) << app_path;
    }
    EXPECT_EQ(share_to_app_command((dir / "not-a-program").string(), {"/a.jpg"}),
              error("Permission denied (os error 13)"));
}

// A desktop entry as the application chooser lists them, starting `exec` with the files.
void write_entry(const std::filesystem::path& file, const std::string& exec) {
    write_file(file,
               "[Desktop Entry]\nType=Application\nName=Viewer\nMimeType=image/jpeg;\nExec=" + exec + "\n");
}

TEST_F(HandOff, DesktopEntryOpensEveryPhotoWithItsApplicationInOrder) {
    write_entry(dir / "viewer.desktop", (dir / "bin" / "viewer").string() + " %F");
    const std::vector<std::string> paths = {"/photos/with space.jpg", "/photos/a\"b'c;|&$(x).jpg",
                                            "/photos/line\nbreak.jpg", "/photos/last.CR2"};
    ASSERT_EQ(share_to_app_command((dir / "viewer.desktop").string(), paths), json(nullptr));
    const auto rec = wait_for_record(dir / "argv.json");
    ASSERT_TRUE(rec) << "the application did not run";
    EXPECT_EQ((*rec)["args"], json(paths));
    EXPECT_TRUE(process_gone((*rec)["pid"].get<int>())) << "the child was not reaped";
}

TEST_F(HandOff, DesktopEntryFailuresAnswerTheirTexts) {
    write_entry(dir / "gone.desktop", (dir / "bin" / "no-such-viewer").string() + " %F");
    write_entry(dir / "viewer.desktop", (dir / "bin" / "viewer").string() + " %F");
    EXPECT_EQ(share_to_app_command("org.example.NotInstalled.desktop", {"/a.jpg"}),
              error("application not found"));
    EXPECT_EQ(share_to_app_command((dir / "missing.desktop").string(), {"/a.jpg"}),
              error("application not found"));
    // An entry whose program is gone is no application any more, as in the desktop's own lists.
    EXPECT_EQ(share_to_app_command((dir / "gone.desktop").string(), {"/a.jpg"}),
              error("application not found"));
    EXPECT_EQ(share_to_app_command((dir / "viewer.desktop").string(), {std::string("/a\0b.jpg", 8)}),
              error("nul byte found in provided data"));
    // Nothing to open: nothing is looked up.
    EXPECT_EQ(share_to_app_command("org.example.NotInstalled.desktop", {}), json(nullptr));
    // None of these started the viewer: the first record to come is that of the start asked for
    // now, which comes after any of theirs.
    ASSERT_EQ(share_to_app_command((dir / "viewer.desktop").string(), {"/last.jpg"}), json(nullptr));
    const auto rec = wait_for_record(dir / "argv.json");
    ASSERT_TRUE(rec) << "the application did not run";
    EXPECT_EQ((*rec)["args"], json::array({"/last.jpg"}));
}

TEST_F(HandOff, ReviewOpensTheReviewPageWithTheDesktopHandler) {
    std::filesystem::create_symlink(dir / "bin" / "viewer", dir / "bin" / "xdg-open");
    EXPECT_EQ(open_review_command(), json("trustpilot"));
    const auto rec = wait_for_record(dir / "argv.json");
    ASSERT_TRUE(rec);
    EXPECT_EQ((*rec)["args"], json::array({std::string(config::kReviewUrl)}));

    std::filesystem::remove(dir / "bin" / "xdg-open");
    const auto r = open_review_command();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("program not found"), std::string::npos);
}

// The opener's word is waited for: one that ends with a failure (no browser answers) is told and
// nothing counts as opened; one still at work by the time has handed the address on.
TEST_F(HandOff, ReviewWaitsForTheOpenersWord) {
    const auto opener = dir / "bin" / "xdg-open";
    write_file(opener, "#!/bin/sh\nexit 3\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const auto failed = open_review_command(std::chrono::minutes(5));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("exit status 3"), std::string::npos) << failed.error();

    // Held on a pipe nobody writes to until the answer is in.
    const auto gate = dir / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    write_file(opener, "#!/bin/sh\nexec /bin/cat \"" + gate.string() + "\" > /dev/null\n");
    EXPECT_EQ(open_review_command(std::chrono::milliseconds(50)), json("trustpilot"));
    std::ofstream(gate).close();
}

TEST(Version, FormatsSemanticVersions) {
    EXPECT_EQ(app_version_command(), json("0.5.3"));
    EXPECT_EQ(config::format_version({1, 22, 333, "beta.1", "exp.sha.5114f85"}),
              "1.22.333-beta.1+exp.sha.5114f85");
    EXPECT_EQ(config::format_version({1, 0, 0, {}, "build"}), "1.0.0+build");
}

TEST(PicturesFolder, AnswersTheUserDirectoryWhenItExists) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    ScopedEnv pictures("XDG_PICTURES_DIR", std::nullopt);
    write_file(dir / "config" / "user-dirs.dirs",
               "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(default_photos_library_path_command(), json(nullptr));  // redirected to a folder that is gone
    std::filesystem::create_directories(dir / "Bilder");
    EXPECT_EQ(default_photos_library_path_command(), json((dir / "Bilder").string()));
}

}  // namespace
}  // namespace pelvor::shell::test
