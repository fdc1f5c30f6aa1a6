/*
 * Checks the embedded page table and the path serving built on it. The checks cover sorted unique
 * keys that decode to their recorded sizes, the expected nine entries, and that the assets named
 * by index.html are present. They also cover how requested paths resolve, exact-key lookup, the
 * script's hash in quoted "sha256-" form, content types by extension, and damaged streams being
 * refused. Two helpers produce the expected values: base64 of a digest, and the first script key
 * under /assets/.
 */
#include "config/page_files.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "util/sha256.hpp"

namespace pelvor::config {
namespace {

std::string base64(std::span<const std::uint8_t> bytes) {
    // Base64 needs 4 characters per started group of 3 bytes: a 32-byte digest gives (32+2)/3 = 11
    // groups, which is 44 characters.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                            static_cast<int>(bytes.size()));
    // Trims the string to the count the encoder reports.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Returns the first "/assets/…js" key, or an empty string when there is none, which the callers
// assert against.
std::string script_key(const PageFiles& files) {
    for (const auto& e : files.entries())
        if (e.key.starts_with("/assets/") && e.key.ends_with(".js")) return std::string(e.key);
    return {};
}

TEST(PageFiles, EveryEntryDecodesToItsPlainLengthAndTheTableIsSorted) {
    auto files = PageFiles::embedded();
    ASSERT_FALSE(files.entries().empty());
    std::string_view previous;
    for (const auto& entry : files.entries()) {
        EXPECT_TRUE(entry.key.starts_with('/')) << entry.key;
        // previous starts empty and every key starts with '/', so the first comparison passes.
        // Strict less-than fails on an out-of-order key and on a repeated one.
        EXPECT_LT(previous, entry.key) << "table not sorted or has a duplicate key";
        previous = entry.key;
        auto plain = files.get(entry.key);
        ASSERT_TRUE(plain) << entry.key;
        EXPECT_EQ(plain->size(), entry.plain_size) << entry.key;
        // If the stored bytes equal the decoded bytes, the entry was not compressed.
        EXPECT_NE(entry.stored, *plain) << entry.key << " is not stored compressed";
    }
}

TEST(PageFiles, TheTableHoldsThePageEntryOneScriptOneStyleSheetAndSixFonts) {
    auto files = PageFiles::embedded();
    std::map<std::string, int> kinds;
    std::vector<std::string> fonts;
    for (const auto& e : files.entries()) {
        auto key = std::string(e.key);
        auto ext = key.substr(key.rfind('.'));
        kinds[ext] += 1;
        // "<name>-<hash>.woff2": the hash is 8 characters, and may itself hold a "-".
        if (ext == ".woff2")
            fonts.push_back(key.substr(0, key.size() - std::string_view("-12345678.woff2").size()));
        if (key != "/index.html") {
            EXPECT_TRUE(key.starts_with("/assets/")) << key;
        }
    }
    // 9 is the total of the counts below: 1 + 1 + 1 + 6.
    EXPECT_EQ(files.entries().size(), 9u);
    EXPECT_EQ(kinds, (std::map<std::string, int>{{".css", 1}, {".html", 1}, {".js", 1}, {".woff2", 6}}));
    std::ranges::sort(fonts);
    EXPECT_EQ(fonts, (std::vector<std::string>{"/assets/noto-sans-jp-400", "/assets/noto-sans-jp-700",
                                               "/assets/noto-sans-sc-400", "/assets/noto-sans-sc-700",
                                               "/assets/schibsted-grotesk", "/assets/spline-sans-mono"}));
}

TEST(PageFiles, EntryNamesTheBuiltScriptAndStyleSheet) {
    auto files = PageFiles::embedded();
    auto html = files.get("/index.html");
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(html->find("<title>Pelvor</title>"), std::string::npos);
    EXPECT_NE(html->find("<div id=\"root\"></div>"), std::string::npos);
    // Whatever names the build gave them, the files the entry loads are in the table.
    std::regex ref(R"re((src|href)="(/assets/[^"]+)")re");
    int found = 0;
    for (std::sregex_iterator it(html->begin(), html->end(), ref), end; it != end; ++it, ++found)
        EXPECT_TRUE(files.get((*it)[2].str())) << (*it)[2].str();
    // At least two references are expected, the script and the style sheet.
    EXPECT_GE(found, 2);
}

TEST(PageFiles, RequestedPathsResolveByTheFourSteps) {
    auto files = PageFiles::embedded();
    auto script = script_key(files);
    ASSERT_FALSE(script.empty());
    struct Case {
        std::string path, key;
        std::string_view type;
    };
    const Case cases[] = {
        {"index.html", "/index.html", "text/html"},  // the start address, found at once
        {"/index.html", "/index.html", "text/html"},
        {"/index", "/index.html", "text/html"},        // with ".html"
        {"/", "/index.html", "text/html"},             // with "/index.html"
        {"/assets/x.js", "/index.html", "text/html"},  // not in the table: the page entry
        {"/INDEX.HTML", "/index.html", "text/html"},   // not found as written: the page entry
        {script, script, "text/javascript"},
    };
    for (const auto& c : cases) {
        auto served = serve_page_path(files, c.path);
        ASSERT_TRUE(served) << c.path;
        EXPECT_EQ(served->key, c.key) << c.path;
        EXPECT_EQ(served->content_type, c.type) << c.path;
        // The served bytes must equal the decoded table bytes for the resolved key, not just have
        // the right name.
        EXPECT_EQ(served->bytes, *files.get(c.key)) << c.path;
    }
}

TEST(PageFiles, KeysAreExactAndCaseSensitive) {
    auto files = PageFiles::embedded();
    EXPECT_TRUE(files.get("/index.html"));
    // "/index" resolves through serve_page_path but not here: get does no resolution, not even
    // adding a missing leading slash.
    for (auto key : {"/INDEX.HTML", "/Index.html", "index.html", "/index.html/", "/index", ""})
        EXPECT_FALSE(files.get(key)) << key;
}

TEST(PageFiles, ScriptHashIsTheDigestOfTheDecodedScript) {
    auto files = PageFiles::embedded();
    auto script = files.get(script_key(files));
    ASSERT_TRUE(script);
    auto hashes = files.script_hashes("/index.html");
    ASSERT_EQ(hashes.size(), 1u);
    auto digest = util::sha256(*script);
    EXPECT_EQ(hashes[0], "'sha256-" + base64(digest) + "'");
    // 8 characters for "'sha256-", plus 44 for the base64 digest, plus 1 for the closing quote,
    // gives 53.
    EXPECT_EQ(hashes[0].size(), 53u);
}

TEST(PageFiles, ContentTypesByExtension) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/index.html", "text/html"},
        {"/assets/a-1.js", "text/javascript"},
        {"/assets/a-1.css", "text/css"},
        {"/assets/f-2.woff2", "font/woff2"},
        {"/assets/i.svg", "image/svg+xml"},
        {"/assets/noext", "application/octet-stream"},
        {"/a.b/noext", "application/octet-stream"},
    };
    // Only a dot in the last path segment counts as an extension, so "/a.b/noext" has none.
    for (auto [key, type] : cases) EXPECT_EQ(content_type_of(key), type) << key;
}

TEST(PageFiles, DamagedStreamIsNotServed) {
    // A stream cut short, and one that decodes to fewer bytes than recorded.
    static constexpr char kTruncated[] = "\x1b\x03\x00";
    static constexpr char kEmptyStream[] = "\x06";  // a valid stream of zero bytes
    // Each entry holds a key, its stored bytes and its recorded plain size. The first entry's
    // stream is cut short; the second decodes to 0 bytes against a recorded 1.
    const PageFile table[] = {{"/a.js", std::string_view(kTruncated, 3), 4},
                              {"/b.js", std::string_view(kEmptyStream, 1), 1}};
    PageFiles files(table, {});
    EXPECT_FALSE(files.get("/a.js"));
    EXPECT_FALSE(files.get("/b.js"));
    // An undecodable entry is refused by serve_page_path as well. This table has no "/index.html",
    // so no page entry is available to fall back on.
    EXPECT_FALSE(serve_page_path(files, "/a.js"));
}

}  // namespace
}  // namespace pelvor::config
