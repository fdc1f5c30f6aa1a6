/*
 * Tests the on-disk scan cache. Loading accepts a whole version-8 document, in object or array
 * form; any flaw gives an empty cache with version 0. Storing writes an exact compact text and
 * removes the file when there are no entries. Injected file faults check that a failed store
 * leaves the old file and no temporary behind. A document over 4 MiB checks that the same rules
 * hold for large input.
 */
#include "scan/scan_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "scan/record_json.hpp"
#include "support/temp_dir.hpp"
#include "util/injected_faults.hpp"

using namespace pelvor;
using scan::CachedFile;
using scan::ScanCache;

namespace {

photo::Record record_for(const std::string& path) {
    photo::Record r;
    r.photo.path = path;
    r.photo.name = "a.jpg";
    r.photo.size = 10;
    r.photo.preview = path;
    r.photo.format = "JPG";
    r.phash = static_cast<u128>(0xFFFF) << 100;  // needs more than 64 bits
    return r;
}

std::string record_text(const std::string& path) {
    std::string s;
    scan::write_record_json(record_for(path), s);
    return s;
}

void write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

TEST(ScanCache, LoadAcceptsOnlyAWholeVersion8Document) {
    test::TempDir dir;
    const auto file = dir.path() / "cache.json";
    // No path and a missing file both give a version-0 cache with no entries.
    EXPECT_EQ(scan::load_scan_cache(std::nullopt).version, 0u);
    EXPECT_EQ(scan::load_scan_cache(file).version, 0u);  // no file

    const auto rec = record_text("/p/a.jpg");
    const auto entry = R"({"mtime":5,"size":10,"record":)" + rec + "}";
    // Deletes the required preview key from the record text, so that entry's record fails to read.
    const std::string no_preview = [&] {
        auto s = rec;
        s.erase(s.find(R"("preview":)"), std::string(R"("preview":"/p/a.jpg",)").size());
        return s;
    }();
    struct Case {
        std::string text;
        std::size_t entries;  // 0 with version 0 means refused
        std::uint32_t version;
    };
    // Accepted: trailing whitespace, members in any order, unknown members, and the array form
    // [version, {path: [mtime, size, record]}]. An empty files map keeps version 8 with no
    // entries. Everything else is refused as a whole: another version, a bad record, trailing
    // text, the wrong types, duplicate fields, missing members, a short entry, a version over 32
    // bits, an extra element or an empty file.
    const Case cases[] = {
        {R"({"version":8,"files":{"/p/a.jpg":)" + entry + "}}", 1, 8},
        {R"({"version":8,"files":{"/p/a.jpg":)" + entry + "}} \n\t", 1, 8},
        {R"({"files":{"/p/a.jpg":)" + entry + R"(},"extra":[1,{"x":null}],"version":8})", 1, 8},
        {R"([8,{"/p/a.jpg":[5,10,)" + rec + "]}]", 1, 8},
        {R"({"version":8,"files":{}})", 0, 8},
        {R"({"version":7,"files":{"/p/a.jpg":)" + entry + "}}", 0, 0},
        {R"({"version":8,"files":{"/p/a.jpg":{"mtime":5,"size":10,"record":)" + no_preview + "}}}", 0, 0},
        {R"({"version":8,"files":{"/p/a.jpg":)" + entry + "}}x", 0, 0},
        {R"({"version":8,"files":[]})", 0, 0},
        {R"({"version":8,"version":8,"files":{}})", 0, 0},
        {R"({"version":8})", 0, 0},
        {R"({"version":8,"files":{"/p/a.jpg":{"mtime":5,"size":10}}})", 0, 0},
        {R"({"version":8,"files":{"/p/a.jpg":{"mtime":5,"mtime":5,"size":10,"record":)" + rec + "}}}", 0, 0},
        {R"({"version":8,"files":{"/p/a.jpg":[5,10]}})", 0, 0},
        {R"({"version":4294967296,"files":{}})", 0, 0},
        {R"([8,{},1])", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        write(file, c.text);
        const auto cache = scan::load_scan_cache(file);
        EXPECT_EQ(cache.version, c.version) << c.text;
        EXPECT_EQ(cache.files.size(), c.entries) << c.text;
    }

    // A path given twice: the later member wins.
    write(file, R"({"version":8,"files":{"/p/a.jpg":)" + entry + R"(,"/p/a.jpg":[6,11,)" + rec + "]}}");
    const auto cache = scan::load_scan_cache(file);
    ASSERT_EQ(cache.files.size(), 1u);
    EXPECT_EQ(cache.files.at("/p/a.jpg").mtime, 6);
    EXPECT_EQ(cache.files.at("/p/a.jpg").size, 11u);
}

TEST(ScanCache, StoreWritesTheExactFormAndReadsBack) {
    test::TempDir dir;
    const auto file = dir.path() / "cache.json";
    ScanCache cache;
    cache.version = 8;
    // The quotes in the path check that map keys are escaped.
    cache.files.insert_or_assign("/p/\"q\".jpg", CachedFile{-1, 10, record_for("/p/\"q\".jpg")});
    scan::store_scan_cache(file, cache);
    // Keys come in a fixed order (version, files, then mtime, size, record for each entry), and
    // the record is printed exactly as write_record_json prints it.
    EXPECT_EQ(test::read_text(file),
              R"({"version":8,"files":{"/p/\"q\".jpg":{"mtime":-1,"size":10,"record":)" +
                  record_text("/p/\"q\".jpg") + "}}}");
    // A size of 1u << 31 exceeds the signed 32-bit range and must survive the round trip.
    cache.files.insert_or_assign("/p/b.jpg", CachedFile{1700000000, 1u << 31, record_for("/p/b.jpg")});
    scan::store_scan_cache(file, cache);
    const auto back = scan::load_scan_cache(file);
    EXPECT_EQ(back.version, 8u);
    EXPECT_EQ(back.files, cache.files);
    EXPECT_EQ(test::entry_names(dir.path()), std::vector<std::string>{"cache.json"});  // no stray temporary

    // A cache without entries removes the file and writes nothing.
    scan::store_scan_cache(file, ScanCache{8, {}});
    EXPECT_FALSE(std::filesystem::exists(file));
    scan::store_scan_cache(file, ScanCache{8, {}});  // removing a missing file is no failure
    EXPECT_TRUE(test::entry_names(dir.path()).empty());
    // A store into a folder that is not there fails.
    EXPECT_EQ(scan::store_scan_cache(dir.path() / "gone" / "cache.json", cache).error().value(), ENOENT);
}

// Whatever step of a store fails, the store says so, the cache on disk is the old one, and no
// temporary file is left; one that a killed scan left goes with the next store.
TEST(ScanCache, AFailedStoreKeepsTheOldCache) {
    test::TempDir dir;
    const auto file = dir.path() / "cache.json";
    ScanCache old;
    old.version = 8;
    old.files.insert_or_assign("/p/a.jpg", CachedFile{1, 10, record_for("/p/a.jpg")});
    ScanCache now;
    now.version = 8;
    now.files.insert_or_assign("/p/b.jpg", CachedFile{2, 20, record_for("/p/b.jpg")});
    // A temporary left by an interrupted store, which the next successful store must remove.
    test::write_text(dir.path() / test::stale_temporary_name(), "{\"version\":7,");
    ASSERT_TRUE(scan::store_scan_cache(file, old));
    EXPECT_EQ(test::entry_names(dir.path()), std::vector<std::string>{"cache.json"});

    const auto old_text = test::read_text(file);
    std::size_t steps = 0;
    {
        // The recorder counts the file steps of one full store, so that each step can be failed in
        // turn below. Storing old again afterwards puts the file back.
        test::StepRecorder recorder;
        ASSERT_TRUE(scan::store_scan_cache(file, now));
        steps = recorder.count();
        ASSERT_TRUE(scan::store_scan_cache(file, old));
    }
    // Writing the new cache, and removing the file for a cache without entries.
    const ScanCache none{8, {}};
    // For the new cache each recorded step is failed in turn; removing the file for an empty cache
    // takes one step.
    const std::pair<const ScanCache*, std::size_t> stores[] = {{&now, steps}, {&none, 1}};
    for (const auto& [target, count] : stores) {
        for (std::size_t n = 1; n <= count; ++n) {
            // The old text is rewritten before each attempt, so every injected failure starts from
            // the same file.
            test::write_text(file, old_text);
            auto failed = std::make_shared<test::SeenStep>();
            // The n-th file step fails with EIO, and failed records which step and path it hit.
            util::ScopedFileFaults faults(test::fail_nth_step(n, EIO, failed));
            const auto result = scan::store_scan_cache(file, *target);
            // A flush of the folder itself comes once the new file is already in place, so neither
            // a failure nor the old text can be expected there.
            if (failed->step == util::FileStep::Flush && failed->path == dir.path())
                continue;  // already in place
            ASSERT_FALSE(result) << n;
            EXPECT_EQ(result.error().value(), EIO);
            // The old text must be intact. The message names the step that failed.
            EXPECT_EQ(test::read_text(file), old_text) << util::file_step_name(failed->step);
            EXPECT_EQ(test::entry_names(dir.path()), std::vector<std::string>{"cache.json"}) << n;
        }
    }
}

TEST(ScanCache, ALargeCacheReadsTheSameWay) {
    // Large files are read on all cores: the same rules must hold there.
    test::TempDir dir;
    const auto file = dir.path() / "cache.json";
    // 12000 entries, plus two more, push the text past 4 MiB.
    std::string text = R"({"version":8,"files":{)";
    for (int i = 0; i < 12000; ++i) {
        const auto path = "/p/" + std::to_string(i) + ".jpg";
        text += "\"" + path + R"(":{"mtime":)" + std::to_string(i) + R"(,"size":1,"record":)" +
                record_text(path) + "},";
    }
    text += R"("/p/0.jpg":[99,2,)" + record_text("/p/0.jpg") + "],";  // given twice: the later wins
    text += R"("/p/\u00e9.jpg":[1,1,)" + record_text("/p/\xC3\xA9.jpg") + "]}}";
    ASSERT_GT(text.size(), std::size_t{4} << 20);
    write(file, text);
    const auto cache = scan::load_scan_cache(file);
    EXPECT_EQ(cache.version, 8u);
    // 12000 distinct paths plus the escaped one make 12001, because the repeated /p/0.jpg replaces
    // its entry instead of adding one.
    EXPECT_EQ(cache.files.size(), 12001u);
    EXPECT_EQ(cache.files.at("/p/0.jpg").mtime, 99);
    EXPECT_EQ(cache.files.at("/p/11999.jpg").mtime, 11999);
    EXPECT_EQ(cache.files.at("/p/\xC3\xA9.jpg").record.photo.path, "/p/\xC3\xA9.jpg");

    // One bad field anywhere discards the whole file.
    const auto at = text.find(R"("/p/4321.jpg":{"mtime":4321,"size":1)");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string(R"("/p/4321.jpg":{"mtime":4321,"size":1)").size(),
                 R"("/p/4321.jpg":{"mtime":4321,"size":-1)");
    write(file, text);
    // A single negative size deep in the file leaves the loaded cache with no entries at all.
    EXPECT_EQ(scan::load_scan_cache(file).files.size(), 0u);
}
