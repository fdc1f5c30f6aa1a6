/*
 * Runs the real harness through HarnessClient and checks answers, error texts and exit status end
 * to end. The tests cover requests that wait, requests that do not, raw lines without an id, a
 * spawned desktop application, and the temporary folders and arguments the client sets up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness/harness_client.hpp"
#include "platform/folders.hpp"
#include "support/file_arrival.hpp"
#include "support/temp_dir.hpp"

namespace pelvor::test {
namespace {

using json = nlohmann::ordered_json;

TEST(Harness, AnswersCarryTheRequestIdAndUnknownNamesAreRefused) {
    HarnessClient h;
    auto version = h.call("app_version");
    ASSERT_TRUE(version.ok);
    EXPECT_EQ(*version.ok, "0.5.3");
    // The command name is matched exactly, so a change of case is refused.
    EXPECT_EQ(h.call("App_version").err, "Command App_version not found");
    EXPECT_EQ(h.call("share_to_app", {{"appPath", 5}}).err,
              "invalid args `appPath` for command `share_to_app`: invalid type: integer, expected a string");
    EXPECT_EQ(h.finish(), 0);
}

TEST(Harness, ShareToAppOpensThePhotosWithAnApplicationInstalledForTheUser) {
    // The application chooser answers an entry id; the entry is found where the desktop installs
    // the user's applications, and its program gets the photos.
    TempDir out;
    // The variable is passed to the child's environment, and through it to the program it starts.
    HarnessClient h({.env = {{"PELVOR_RECORD_ARGV", (out / "argv.json").string()}}});
    // The client points XDG_DATA_HOME at data_home(), so an entry here counts as installed for the
    // user.
    std::filesystem::create_directories(h.data_home() / "applications");
    std::ofstream(h.data_home() / "applications" / "org.example.Viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Viewer\nMimeType=image/jpeg;\nExec="
        << (platform::executable_dir() / "pelvor_record_argv").string() << " %U\n";
    // A path with a space checks that each path reaches the program as a single argument.
    const auto paths = json::array({"/photos/a b.jpg", "/photos/b.jpg"});
    EXPECT_EQ(h.call("share_to_app", {{"appPath", "org.example.Viewer.desktop"}, {"paths", paths}}).ok,
              json(nullptr));
    ASSERT_TRUE(wait_for_file(out / "argv.json")) << "the application did not run";
    EXPECT_EQ(json::parse(std::ifstream(out / "argv.json"))["args"], paths);
    EXPECT_EQ(h.call("share_to_app", {{"appPath", "org.example.Other.desktop"}, {"paths", paths}}).err,
              "application not found");
    EXPECT_EQ(h.finish(), 0);
}

TEST(Harness, RequestsThatDoNotWaitAreAnsweredByIdAndBeforeExit) {
    HarnessClient h;
    // The answers are awaited in the reverse order of the requests; the client keeps each answer
    // by id until it is asked for.
    const auto a = h.start("regroup", {{"threshold", -1}, {"withPhotos", true}});
    const auto b = h.start("app_version");
    EXPECT_EQ(h.wait_for(b).ok, json("0.5.3"));
    EXPECT_EQ(h.wait_for(a).err,
              "invalid args `threshold` for command `regroup`: invalid value: negative integer, expected an "
              "unsigned 32-bit integer");
    const auto c = h.start("scan_folder", {{"paths", 1}});
    // The harness writes c's answer at end of input; finish stores it, and wait_for then finds it
    // without reading.
    EXPECT_EQ(h.finish(), 0);  // the last answer is still written at the end of input
    EXPECT_TRUE(h.wait_for(c).err);
}

TEST(Harness, RequestsWithoutIdAndBadLinesAnswerInOrder) {
    HarnessClient h;
    // Lines without an id, and a line that is not JSON, are each answered by a loose line in the
    // order sent.
    h.send_line(R"({"cmd":"cancel_scan","args":{"x":1}})");
    h.send_line("not json");
    h.send_line(R"({"cmd":"take_pending_project"})");
    EXPECT_EQ(h.next_answer_line(), json({{"ok", nullptr}}));
    auto bad = h.next_answer_line();
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->contains("err"));
    EXPECT_EQ(h.next_answer_line(), json({{"ok", nullptr}}));
}

TEST(Harness, UsesTheTemporaryCacheFolderAndTakesAProjectArgument) {
    const TempDir temp;
    const auto& dir = temp.path();
    std::ofstream(dir / "trip.PELVOR") << "x";
    // The working folder makes the relative "trip.PELVOR" resolve to the file written above.
    HarnessClient h({.args = {"--flag", "trip.PELVOR"}, .working_dir = dir});
    std::filesystem::create_directories(h.local_data() / "scans");
    // Five bytes in one file, so scans_bytes is 5 and scans_files is 1.
    std::ofstream(h.local_data() / "scans" / "cache.json") << "12345";
    EXPECT_EQ(h.call("cache_usage").ok,
              json({{"previews_bytes", 0}, {"previews_files", 0}, {"scans_bytes", 5}, {"scans_files", 1}}));
    EXPECT_EQ(h.call("take_pending_project").ok, json("trip.PELVOR"));
    // The pending project is handed out once; a second take answers null.
    EXPECT_EQ(h.call("take_pending_project").ok, json(nullptr));
}

}  // namespace
}  // namespace pelvor::test
