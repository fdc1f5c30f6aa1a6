// Where the web view keeps the page's storage: its folders are made when they can be, and when
// something stands in their way the window is told to keep nothing (rather than let the web view
// fail to start).
#include "webview/web_storage.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.hpp"

namespace pelvor::webview {
namespace {

namespace fs = std::filesystem;

TEST(WebStorage, MadeWhereTheyCanBeAndNoneWhereAFileStandsInTheWay) {
    struct Case {
        const char* name;
        std::function<void(const platform::Folders&)> arrange;
        bool kept;
    };
    const Case cases[] = {
        {"a first start", [](const platform::Folders&) {}, true},
        {"the data folder a file", [](const platform::Folders& f) { test::write_text(*f.app_data, "x"); },
         false},
        {"its webview folder a file",
         [](const platform::Folders& f) { test::write_text(*f.app_data / "webview", "x"); }, false},
        {"the cache's webview folder a file",
         [](const platform::Folders& f) { test::write_text(*f.local_data / "webview", "x"); }, false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        platform::Folders folders;
        folders.app_data = dir.path() / "data" / "app";
        folders.local_data = dir.path() / "cache" / "app";
        c.arrange(folders);
        const auto storage = web_storage_folders(folders);
        ASSERT_EQ(storage.has_value(), c.kept) << c.name;
        if (!storage) continue;
        EXPECT_EQ(storage->data, *folders.app_data / "webview");
        EXPECT_EQ(storage->cache, *folders.local_data / "webview");
        EXPECT_TRUE(fs::is_directory(storage->data) && fs::is_directory(storage->cache)) << c.name;
    }
    EXPECT_FALSE(web_storage_folders(platform::Folders{}));
}

}  // namespace
}  // namespace pelvor::webview
