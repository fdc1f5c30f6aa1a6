// The rules by which the window answers the page: which addresses it opens or navigates to,
// which files it serves, and how answers are written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"
#include "webview/bridge.hpp"
#include "webview/page_url.hpp"
#include "webview/schemes.hpp"

namespace pelvor::webview {
namespace {

namespace fs = std::filesystem;

// Only http and https with a host, and mailto or tel with something after the colon, may be
// opened; the scheme matches in any case. A space or a line break anywhere refuses the address.
TEST(Opener, OnlyMailTelephoneAndWebAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/a?b=c", true},
        {"HTTP://example.org", true},
        {"mailto:someone@example.org", true},
        {"tel:+4912345", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ms-windows-store://review/?ProductId=1", false},
        {"/usr/bin/xterm", false},
        {"--help", false},
        {"https:", false},
        {"https:///nohost", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n--x", false},
        {"mailto:", false},
        {"", false},
    };
    for (auto [url, allowed] : cases) EXPECT_EQ(is_openable_url(url), allowed) << url;
    // open_page_url checks the same rule and refuses with an error naming the address.
    auto refused = open_page_url("file:///etc/passwd");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "not allowed to open file:///etc/passwd");
}

// Only the app scheme with a host of exactly localhost and no port counts; the path may be
// missing.
TEST(Navigation, StaysOnThePageOrigin) {
    const std::pair<const char*, bool> cases[] = {
        {"app://localhost/index.html", true}, {"app://localhost", true},
        {"app://localhost/", true},           {"app://localhost.evil/", false},
        {"app://localhost:8080/", false},     {"app://other/index.html", false},
        {"https://example.org/", false},      {"asset://localhost/%2Fetc%2Fpasswd", false},
        {"file:///home/a.jpg", false},        {"about:blank", false},
    };
    for (auto [uri, allowed] : cases) EXPECT_EQ(is_page_address(uri), allowed) << uri;
}

// The file name holds a space, '#' and '%' so that decoding is tested on characters that need
// escaping, and the link tests a symbolic link to that file.
class AssetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "sub folder");
        std::ofstream(dir_ / "sub folder" / "a #1%.jpg") << "x";
        fs::create_symlink(dir_ / "sub folder" / "a #1%.jpg", dir_ / "link.jpg");
    }
    // temp_ is declared before dir_, so it is made first and dir_ can read its path.
    const pelvor::test::TempDir temp_;
    const fs::path dir_ = temp_.path();
};

// Percent-encodes every byte except letters, digits, '-', '_' and '.', slashes included; for
// example "/a b" becomes "%2Fa%20b".
std::string encode(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
            out += static_cast<char>(c);
        else {
            // Room for '%', two hex digits and the terminating NUL.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// The part after the first slash is decoded and must name an absolute path to a regular file. A
// link is answered as its own path, not its target's.
TEST_F(AssetFiles, AnswersOnlyAbsolutePathsOfRegularFiles) {
    auto file = dir_ / "sub folder" / "a #1%.jpg";
    EXPECT_EQ(asset_file_for("/" + encode(file.string())), file);
    EXPECT_EQ(asset_file_for("/" + encode((dir_ / "link.jpg").string())), dir_ / "link.jpg");
    // Unencoded slashes in an absolute path are taken as they are.
    auto plain = "/" + (dir_ / "link.jpg").string();
    EXPECT_EQ(asset_file_for(plain), dir_ / "link.jpg");

    // Refused: a folder, a missing file, a relative path, "%zz" which is no valid escape, an
    // encoded NUL byte, a device file, and an empty request.
    for (std::string refused : {"/" + encode(dir_.string()),                        // a folder
                                "/" + encode((dir_ / "missing.jpg").string()),      // nothing there
                                "/" + encode("sub folder/a #1%.jpg"),               // relative
                                "/" + encode(file.string()).substr(0, 10) + "%zz",  // bad escape
                                "/" + encode(file.string()) + "%00.jpg",            // NUL
                                "/" + encode("/dev/null"),                          // not a regular file
                                std::string("")}) {
        EXPECT_FALSE(asset_file_for(refused)) << refused;
    }
}

// The type comes from the extension of the last path part in any case, so "/a.jpg/b" has none. An
// unknown extension gives the generic byte-stream type.
TEST(AssetTypes, ByExtensionInAnyCase) {
    EXPECT_EQ(asset_content_type("/a/b.JPG"), "image/jpeg");
    EXPECT_EQ(asset_content_type("/a/b.heic"), "image/heic");
    EXPECT_EQ(asset_content_type("/a/b.webp"), "image/webp");
    EXPECT_EQ(asset_content_type("/a.jpg/b"), "application/octet-stream");
    EXPECT_EQ(asset_content_type("/a/b.NEF"), "application/octet-stream");
    EXPECT_EQ(asset_content_type("/a/icon.SVG"), "image/svg+xml");
}

// A value is wrapped as {"ok":…} and an error as {"error":…}. raw_json text goes in verbatim,
// whether it is the whole value or nested inside one.
TEST(Replies, ValueOrErrorAsJsonText) {
    const auto text = [](CommandResult r) {
        const auto bytes = reply_text(std::move(r));
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(text(nlohmann::ordered_json{{"photos", 3}}), R"({"ok":{"photos":3}})");
    EXPECT_EQ(text(nlohmann::ordered_json(nullptr)), R"({"ok":null})");
    // Text already written, as a whole answer or inside one.
    EXPECT_EQ(text(raw_json(R"({"photos":[{"path":"/a"}]})")), R"({"ok":{"photos":[{"path":"/a"}]}})");
    EXPECT_EQ(text(nlohmann::ordered_json{{"photos", raw_json("[1,2]")}}), R"({"ok":{"photos":[1,2]}})");
    EXPECT_EQ(text(std::unexpected(std::string("Command x not found"))),
              R"({"error":"Command x not found"})");
    // A system message in another encoding still makes valid JSON.
    EXPECT_EQ(text(std::unexpected(std::string("bad \xff name"))), "{\"error\":\"bad \xEF\xBF\xBD name\"}");
}

}  // namespace
}  // namespace pelvor::webview
