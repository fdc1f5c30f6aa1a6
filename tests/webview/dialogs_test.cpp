/*
 * Tests the dialog helpers the window uses when the page asks for a file or folder dialog: turning
 * an extension into a glob that ignores letter case, picking the folder and file name a dialog
 * opens at, and reading the page's dialog options from JSON. It also tests DialogQueue, which
 * hands out prepared answers one per dialog in the order pushed. Each answer is reshaped to fit
 * the options of the dialog it answers. Every dialog asked for is recorded with its kind and
 * options, whether or not an answer was left.
 */
#include "webview/dialogs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"
#include "webview/dialog_queue.hpp"

namespace pelvor::webview {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Each letter becomes a bracket of its lower and upper case, and digits stay as they are. A
// leading dot is dropped. A lone "*" stays a match-all, while a "*" inside an extension is
// bracketed so it matches only itself.
TEST(Dialogs, ExtensionPatternsIgnoreLetterCase) {
    EXPECT_EQ(extension_pattern("jpg"), "*.[jJ][pP][gG]");
    EXPECT_EQ(extension_pattern(".Pelvor"), "*.[pP][eE][lL][vV][oO][rR]");
    EXPECT_EQ(extension_pattern("mp4"), "*.[mM][pP]4");
    EXPECT_EQ(extension_pattern("*"), "*");
    EXPECT_EQ(extension_pattern("a*b"), "*.[aA][*][bB]");
}

// An existing folder opens there with no name, and an existing or new file inside an existing
// folder opens in that folder with its name. A bare name, or a file under a missing folder, falls
// back to home and keeps only the name.
TEST(Dialogs, StartPlaceFromTheDefaultPath) {
    const pelvor::test::TempDir temp;
    const fs::path& dir = temp.path();
    // The file has to exist so that old.pelvor and new.pelvor test an existing file and a missing
    // one in the same folder.
    std::ofstream(dir / "old.pelvor") << "x";
    const fs::path home = "/home/someone";
    struct Case {
        std::string given;
        fs::path folder;
        std::string name;
    };
    const Case cases[] = {
        {"", home, ""},
        {dir.string(), dir, ""},
        {(dir / "old.pelvor").string(), dir, "old.pelvor"},
        {(dir / "new.pelvor").string(), dir, "new.pelvor"},
        {"Review.pelvor", home, "Review.pelvor"},
        {"/no/such/folder/Review.pelvor", home, "Review.pelvor"},
    };
    for (const auto& c : cases) {
        auto place = start_place(c.given, home);
        EXPECT_EQ(place.folder, c.folder) << c.given;
        EXPECT_EQ(place.name, c.name) << c.given;
    }
}

// A null defaultPath is accepted, and missing keys read as false.
TEST(Dialogs, ReadsThePageOptions) {
    auto options = read_dialog_options(json::parse(R"({"directory": true, "multiple": true, "title": "Pick",
        "filters": [{"name": "Projects", "extensions": ["pelvor"]}], "defaultPath": null})"));
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->directory);
    EXPECT_TRUE(options->multiple);
    EXPECT_EQ(options->title, "Pick");
    ASSERT_EQ(options->filters.size(), 1u);
    EXPECT_EQ(options->filters[0].extensions, std::vector<std::string>{"pelvor"});

    auto empty = read_dialog_options(json::object());
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->directory);
    EXPECT_FALSE(empty->multiple);

    // Each case fails as a whole with the same prefix: a wrong type, a filter without extensions,
    // a non-string extension, and an array in place of an object.
    for (auto bad : {R"({"directory": "yes"})", R"({"filters": [{"name": "P"}]})",
                     R"({"filters": [{"name": "P", "extensions": [1]}]})", R"([])"}) {
        auto read = read_dialog_options(json::parse(bad));
        ASSERT_FALSE(read) << bad;
        EXPECT_TRUE(read.error().starts_with("invalid dialog options: ")) << read.error();
    }
}

TEST(DialogQueue, AnswersInOrderShapedLikeTheRealDialog) {
    DialogQueue queue;
    ASSERT_TRUE(queue.push(json::parse(R"([["/a", "/b"], "/c", null, ["/d", "/e"], [], "/f"])")));
    DialogOptions folders;
    folders.directory = folders.multiple = true;
    DialogOptions one;
    // A list answers a multiple dialog as it is. A single path is wrapped in a list, a save dialog
    // takes the first path of a list, an empty list counts as cancelled, and null cancels.
    EXPECT_EQ(queue.answer("open", json{{"directory", true}}, folders), json::parse(R"(["/a", "/b"])"));
    EXPECT_EQ(queue.answer("open", json::object(), folders), json::parse(R"(["/c"])"));
    EXPECT_EQ(queue.answer("open", json::object(), folders), json(nullptr));
    EXPECT_EQ(queue.answer("save", json::object(), one), json("/d"));
    EXPECT_EQ(queue.answer("open", json::object(), one), json(nullptr));
    EXPECT_EQ(queue.answer("open", json::object(), one), json("/f"));
    // Once empty, every dialog is cancelled.
    EXPECT_EQ(queue.answer("save", nullptr, one), json(nullptr));
    // Seven answers were asked for, so seven dialogs are recorded, the one asked for after the
    // queue ran out included, with its null options kept as null.
    ASSERT_EQ(queue.shown().size(), 7u);
    EXPECT_EQ(queue.shown()[0], json::parse(R"({"kind": "open", "options": {"directory": true}})"));
    EXPECT_EQ(queue.shown()[6], json::parse(R"({"kind": "save", "options": null})"));
}

TEST(DialogQueue, RefusesAnswersOfAnotherShapeWhole) {
    DialogQueue queue;
    for (auto bad : {R"("/a")", R"(["/a", 3])", R"([["/a", null]])", R"([{"path": "/a"}])"}) {
        EXPECT_FALSE(queue.push(json::parse(bad))) << bad;
    }
    // None of the refused pushes left anything queued, so the first dialog is already cancelled.
    EXPECT_EQ(queue.answer("open", json::object(), DialogOptions{}), json(nullptr));
}

}  // namespace
}  // namespace pelvor::webview
