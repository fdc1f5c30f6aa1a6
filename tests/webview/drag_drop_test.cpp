/*
 * Tests DragTracker, which turns the window's drag motion, leave and drop calls into "enter",
 * "over", "leave" and "drop" JSON events passed to a callback, and tests reading local paths from
 * a URI list. When motion or drop returns true, the dragged paths have to be fetched, and the
 * event waits until paths_arrived hands them over. A leave is held back: leave() only marks it,
 * and leave_settled() sends it unless motion or a drop came in between.
 */
#include "webview/drag_drop.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace pelvor::webview {
namespace {

using json = nlohmann::ordered_json;

// Keeps each event the tracker sends, in order; types() lists their "type" fields so a test can
// compare the sequence.
struct Recorder {
    std::vector<json> events;
    DragTracker tracker{[this](json e) { events.push_back(std::move(e)); }};
    std::vector<std::string> types() const {
        std::vector<std::string> t;
        for (const auto& e : events) t.push_back(e["type"]);
        return t;
    }
};

TEST(DragDrop, EnterCarriesThePathsThenOverThenDrop) {
    Recorder r;
    // The first motion of a drag that carries files holds back "enter" until its paths arrive.
    EXPECT_TRUE(r.tracker.motion(10, 20, true));  // paths asked for
    EXPECT_TRUE(r.events.empty());
    r.tracker.paths_arrived({"/home/a/Holiday"});
    // Once the paths are known, motion sends "over" and asks for nothing.
    EXPECT_FALSE(r.tracker.motion(11, 21, true));
    // GTK's leave right before the drop is not passed on.
    r.tracker.leave();
    // A drop asks for the paths again, and its event carries the list that arrives afterwards, not
    // the one the enter had.
    EXPECT_TRUE(r.tracker.drop(12, 22, true));
    r.tracker.leave_settled();
    r.tracker.paths_arrived({"/home/a/Holiday", "/home/a/More"});

    EXPECT_EQ(r.types(), (std::vector<std::string>{"enter", "over", "drop"}));
    EXPECT_EQ(r.events[0],
              json::parse(R"({"type":"enter","paths":["/home/a/Holiday"],"position":{"x":10,"y":20}})"));
    EXPECT_EQ(r.events[1], json::parse(R"({"type":"over","position":{"x":11,"y":21}})"));
    // Both flags are false because neither path exists on disk.
    EXPECT_EQ(
        r.events[2],
        json::parse(R"({"type":"drop","paths":["/home/a/Holiday","/home/a/More"],"folders":[false,false],)"
                    R"("position":{"x":12,"y":22}})"));
}

// The drop says which of its paths are folders, a link to one included: only those can be scanned.
TEST(DragDrop, DropSaysWhichPathsAreFolders) {
    test::TempDir dir;
    const auto folder = dir.path() / "Holiday";
    std::filesystem::create_directory(folder);
    test::write_text(dir.path() / "beach.jpg", "x");
    std::filesystem::create_directory_symlink(folder, dir.path() / "link");
    Recorder r;
    r.tracker.drop(1, 1, true);
    r.tracker.paths_arrived(
        {folder.string(), (dir.path() / "beach.jpg").string(), (dir.path() / "link").string(), "/gone"});
    ASSERT_EQ(r.types(), (std::vector<std::string>{"drop"}));
    // The link to a folder counts as a folder, while the plain file and the missing path do not.
    EXPECT_EQ(r.events[0]["folders"], json::parse("[true,false,true,false]"));
}

TEST(DragDrop, LeaveCountsOnceSettledAndANewDragStartsOver) {
    Recorder r;
    r.tracker.motion(1, 1, true);
    r.tracker.paths_arrived({"/a"});
    r.tracker.leave();
    // This motion cancels the pending leave, so the settle that follows sends nothing and only
    // "over" is recorded.
    r.tracker.motion(2, 2, true);  // back in before the leave settled
    r.tracker.leave_settled();
    r.tracker.leave();
    r.tracker.leave_settled();
    // The settled leave ended the drag, so this motion starts a new one whose enter still waits
    // for paths.
    EXPECT_TRUE(r.tracker.motion(3, 3, true));  // a new drag asks for its paths again
    EXPECT_EQ(r.types(), (std::vector<std::string>{"enter", "over", "leave"}));
}

TEST(DragDrop, DragWithoutFilesDropsNoPaths) {
    Recorder r;
    // With no files there is nothing to fetch, so "enter" goes out at once and the drop carries an
    // empty path list.
    EXPECT_FALSE(r.tracker.motion(5, 6, false));
    EXPECT_FALSE(r.tracker.drop(7, 8, false));
    ASSERT_EQ(r.types(), (std::vector<std::string>{"enter", "drop"}));
    EXPECT_EQ(r.events[1]["paths"], json::array());
}

// Comment lines and blank lines are skipped, lines split on CRLF, and non-file schemes dropped.
// Escapes decode to bytes, so %C3%A9 gives é, and a last line without a line end is still read.
TEST(DragDrop, LocalPathsOfAUriList) {
    auto paths = paths_from_uri_list(
        "# dragged from a file manager\r\n"
        "file:///home/a/Holiday%202024\r\n"
        "file:///home/a/caf%C3%A9.jpg\r\n"
        "https://example.org/x.jpg\r\n"
        "\r\n"
        "file:///last");
    EXPECT_EQ(paths, (std::vector<std::string>{"/home/a/Holiday 2024", "/home/a/café.jpg", "/last"}));
    EXPECT_TRUE(paths_from_uri_list("").empty());
}

}  // namespace
}  // namespace pelvor::webview
