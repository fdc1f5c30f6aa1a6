/*
 * Checks both directions of the trash batch list: `write_trash_manifest` turns entries into JSON
 * text with a fixed layout, `read_trash_manifest` turns such text back into entries or an error,
 * and `entry_problem` flags an entry whose names must not be acted on. The writer's exact output
 * is pinned, and reading it back must give the same entries. The reader is tested on looser
 * hand-written forms it accepts, and on faults where it refuses the whole text.
 */
#include "trash/batch_manifest.hpp"

#include <gtest/gtest.h>

using pelvor::trash::entry_problem;
using pelvor::trash::ManifestEntry;
using pelvor::trash::read_trash_manifest;
using pelvor::trash::write_trash_manifest;

namespace {

TEST(Manifest, WritesTheFixedLayoutAndReadsItBack) {
    // The third entry fills the optional fields, including a negative seconds value, which must be
    // written and read back as it is.
    const std::vector<ManifestEntry> entries{
        {"/home/me/Été/a \"b\"\\c.jpg", "0_a \"b\"\\c.jpg", "/cache/p/1.jpg"},
        {"/x/tab\there\x01.jpg", "1_tab\there\x01.jpg", std::nullopt},
        {"/y.jpg", "2_y.jpg", std::nullopt, 1234, 2, pelvor::trash::EntryTime{1719631693, 123456789},
         pelvor::trash::EntryTime{-5, 0}},
    };
    const std::string text = write_trash_manifest(entries);
    EXPECT_EQ(text,
              "[\n"
              "  {\n"
              "    \"original\": \"/home/me/Été/a \\\"b\\\"\\\\c.jpg\",\n"
              "    \"stored\": \"0_a \\\"b\\\"\\\\c.jpg\",\n"
              "    \"preview\": \"/cache/p/1.jpg\"\n"
              "  },\n"
              "  {\n"
              "    \"original\": \"/x/tab\\there\\u0001.jpg\",\n"
              "    \"stored\": \"1_tab\\there\\u0001.jpg\",\n"
              "    \"preview\": null\n"
              "  },\n"
              "  {\n"
              "    \"original\": \"/y.jpg\",\n"
              "    \"stored\": \"2_y.jpg\",\n"
              "    \"preview\": null,\n"
              "    \"size\": 1234,\n"
              "    \"links\": 2,\n"
              "    \"modified\": [1719631693, 123456789],\n"
              "    \"accessed\": [-5, 0]\n"
              "  }\n"
              "]");
    EXPECT_EQ(read_trash_manifest(text), entries);
    EXPECT_EQ(write_trash_manifest({}), "[]");
    EXPECT_EQ(read_trash_manifest("[]"), std::vector<ManifestEntry>{});
}

TEST(Manifest, ReaderAcceptsWhatOlderAndHandWrittenFilesHold) {
    const ManifestEntry plain{"/a.jpg", "0_a.jpg", std::nullopt};
    const ManifestEntry with_preview{"/a.jpg", "0_a.jpg", "/p.jpg"};
    // Keys may come in any order, unknown keys of any type are skipped, and a two- or three-item
    // array may stand for an object; a missing or null preview both read as none.
    const std::pair<const char*, ManifestEntry> cases[] = {
        {R"([{"stored":"0_a.jpg","original":"/a.jpg"}])", plain},
        {R"([{"original":"/a.jpg","stored":"0_a.jpg","preview":null}])", plain},
        {R"([{"original":"/a.jpg","x":[1,{"y":[]}],"stored":"0_a.jpg","z":{"k":"v"},"n":-1.5e3}])", plain},
        {R"([["/a.jpg","0_a.jpg"]])", plain},
        {R"([["/a.jpg","0_a.jpg",null]])", plain},
        {" \t\r\n[ [\"/a.jpg\" , \"0_a.jpg\" , \"/p.jpg\" ] ] \n\t ", with_preview},
    };
    for (const auto& [text, want] : cases) {
        const auto read = read_trash_manifest(text);
        ASSERT_TRUE(read) << text << ": " << read.error();
        EXPECT_EQ(*read, std::vector<ManifestEntry>{want}) << text;
    }
}

TEST(Manifest, ReaderRefusesTheWholeFileOnAnyFault) {
    // Duplicate keys are refused even when the key is unknown, as are a modified time without
    // exactly two numbers and nanoseconds of 1000000000 or more.
    for (const char* text : {
             "",
             "{}",
             "[",
             "[] x",
             "[]]",
             "[1]",
             "null",
             R"([{"original":"/a.jpg"}])",
             R"([{"stored":"0_a.jpg","original":5}])",
             R"([{"original":"/a.jpg","stored":"0_a.jpg","stored":"1_a.jpg"}])",
             R"([{"original":"/a.jpg","stored":"0_a.jpg","x":1,"x":2}])",
             R"([{"original":"/a.jpg","stored":"0_a.jpg","preview":3}])",
             R"([{"original":"/a.jpg","stored":"0_a.jpg"},])",
             R"([["/a.jpg"]])",
             R"([["/a.jpg","0_a.jpg",null,"extra"]])",
             R"([{"original":"/a.jpg","stored":"0_a.jpg","modified":[1]}])",
             R"([{"original":"/a.jpg","stored":"0_a.jpg","modified":[1,1000000000]}])",
             R"([{"original":"/a.jpg","stored":"0_a.jpg","modified":[1,2,3]}])",
         })
        EXPECT_FALSE(read_trash_manifest(text)) << text;
}

TEST(Manifest, ReaderNamesTheLineAndColumn) {
    const auto read = read_trash_manifest("[\n  {\n    \"original\": 7,\n");
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("line 3 column 17"), std::string::npos) << read.error();
}

TEST(Manifest, OnlyPlainStoredNamesAndFullOriginalPathsAreActedOn) {
    EXPECT_FALSE(entry_problem({"/a/b.jpg", "0_b.jpg", std::nullopt}));
    // A backslash is an ordinary character in a stored name, so only a slash puts the name in
    // another folder.
    EXPECT_FALSE(entry_problem({"/a/b\\c.jpg", "0_b\\c.jpg", std::nullopt}));  // a plain name here
    for (const char* stored : {"", ".", "..", "../0_b.jpg", "/etc/passwd", "x/y", "manifest.json"})
        EXPECT_TRUE(entry_problem({"/a/b.jpg", stored, std::nullopt})) << stored;
    // The original must be a full path; a leading `~` or `.` is not, and an embedded NUL makes it
    // a problem too.
    for (const std::string& original :
         std::vector<std::string>{"", "b.jpg", "./b.jpg", "~/b.jpg", std::string("/a\0/b", 5)})
        EXPECT_TRUE(entry_problem({original, "0_b.jpg", std::nullopt})) << original;
    EXPECT_TRUE(entry_problem({"/a/b.jpg", std::string("0_b\0", 4), std::nullopt}));
}

}  // namespace
