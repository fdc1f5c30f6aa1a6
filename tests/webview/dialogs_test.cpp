#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "webview/dialogs.hpp"

namespace pelvor::webview {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

TEST(Dialogs, ExtensionPatternsIgnoreLetterCase) {
    EXPECT_EQ(extension_pattern("jpg"), "*.[jJ][pP][gG]");
    EXPECT_EQ(extension_pattern(".Pelvor"), "*.[pP][eE][lL][vV][oO][rR]");
    EXPECT_EQ(extension_pattern("mp4"), "*.[mM][pP]4");
    EXPECT_EQ(extension_pattern("*"), "*");
    EXPECT_EQ(extension_pattern("a*b"), "*.[aA][*][bB]");
}

TEST(Dialogs, StartPlaceFromTheDefaultPath) {
    auto dir = fs::temp_directory_path() / ("pelvor-dialog-" + std::to_string(::getpid()));
    fs::create_directories(dir);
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
    fs::remove_all(dir);
}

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

    for (auto bad : {R"({"directory": "yes"})", R"({"filters": [{"name": "P"}]})", R"({"filters": [{"name": "P", "extensions": [1]}]})",
                     R"([])"}) {
        auto read = read_dialog_options(json::parse(bad));
        ASSERT_FALSE(read) << bad;
        EXPECT_TRUE(read.error().starts_with("invalid dialog options: ")) << read.error();
    }
}

}  // namespace
}  // namespace pelvor::webview
