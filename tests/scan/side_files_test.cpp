// The cache files kept beside the scan cache: the record file underneath, and the thumbnail
// findings that spare a rescan from decoding thumbnails again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "scan/record_log.hpp"
#include "scan/thumbnail_memo.hpp"
#include "support/bytes_read.hpp"
#include "support/temp_dir.hpp"

namespace pelvor::scan {
namespace {

namespace fs = std::filesystem;
using pelvor::test::read_text;
using pelvor::test::TempDir;
using pelvor::test::write_text;

constexpr RecordLogKind kKind{"PVTEST\n\n", 3};

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
using Records = std::vector<std::vector<std::uint8_t>>;

std::vector<std::string> texts(const RecordLog& log) {
    std::vector<std::string> out;
    for (const auto r : log.records) out.emplace_back(r.begin(), r.end());
    return out;
}

TEST(RecordLog, WrittenAppendedAndReadBack) {
    TempDir dir;
    const auto file = dir.path() / "log.bin";
    const Records records{bytes("first"), bytes(""), bytes(std::string(100000, 'x'))};
    ASSERT_FALSE(write_record_log(file, kKind, bytes("context"), records));
    ASSERT_FALSE(append_record_log(file, Records{bytes("appended")}));
    const auto log = read_record_log(file, kKind);
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->whole);
    EXPECT_EQ(std::string(log->context.begin(), log->context.end()), "context");
    EXPECT_EQ(texts(*log), (std::vector<std::string>{"first", "", std::string(100000, 'x'), "appended"}));
    EXPECT_EQ(pelvor::test::entry_names(dir.path()),
              std::vector<std::string>{"log.bin"});  // no temporary left

    // Appending needs the file: one that is gone is not made up from a tail.
    EXPECT_TRUE(append_record_log(dir.path() / "missing.bin", Records{bytes("x")}));
    EXPECT_FALSE(fs::exists(dir.path() / "missing.bin"));
}

TEST(RecordLog, ACutOrDamagedRecordEndsTheReadablePart) {
    TempDir dir;
    const auto file = dir.path() / "log.bin";
    ASSERT_FALSE(write_record_log(file, kKind, {}, Records{bytes("one"), bytes("two"), bytes("three")}));
    const std::string whole = read_text(file);
    const std::size_t third = whole.find("three");

    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> records;
    };
    std::string flipped = whole;
    flipped[whole.find("two")] ^= 1;
    for (const auto& c :
         {Case{"cut inside the last record", whole.substr(0, third + 2), {"one", "two"}},
          Case{"cut inside its checksum", whole.substr(0, whole.size() - 3), {"one", "two"}},
          Case{"a damaged byte", flipped, {"one"}},
          Case{"zeros after the end", whole + std::string(64, '\0'), {"one", "two", "three"}}}) {
        write_text(file, c.text);
        const auto log = read_record_log(file, kKind);
        ASSERT_TRUE(log) << c.name;
        EXPECT_FALSE(log->whole) << c.name;
        EXPECT_EQ(texts(*log), c.records) << c.name;
    }
}

TEST(RecordLog, AnotherKindOrADamagedHeaderReadsAsNone) {
    TempDir dir;
    const auto file = dir.path() / "log.bin";
    ASSERT_FALSE(write_record_log(file, kKind, bytes("ctx"), Records{bytes("one")}));
    EXPECT_FALSE(read_record_log(file, RecordLogKind{"PVOTHER\n", 3}));
    EXPECT_FALSE(read_record_log(file, RecordLogKind{kKind.magic, 4}));
    std::string text = read_text(file);
    text[text.find("ctx")] = 'C';
    write_text(file, text);
    EXPECT_FALSE(read_record_log(file, kKind));
    write_text(file, "");
    EXPECT_FALSE(read_record_log(file, kKind));
    EXPECT_FALSE(read_record_log(dir.path() / "missing.bin", kKind));
    EXPECT_FALSE(read_record_log(dir.path(), kKind));  // a folder
}

// Junk after good records is read no further than the run it starts in, and a file past its
// kind's bound is not read at all: a file grown by a gigabyte costs what a small one does.
TEST(RecordLog, WhatFollowsADamagedRecordOrPassesTheBoundIsNotRead) {
    TempDir dir;
    const auto file = dir.path() / "log.bin";
    ASSERT_FALSE(write_record_log(file, kKind, {}, Records{bytes("one"), bytes("two")}));
    const auto good = fs::file_size(file);
    const std::uint64_t gigabyte = std::uint64_t{1} << 30;
    // Zeros read as empty records that fail their checks: the junk a write gone wrong leaves.
    // They are a hole in the file, which nothing has read yet.
    fs::resize_file(file, good + gigabyte);
    const auto grown = read_record_log(file, RecordLogKind{kKind.magic, kKind.version, 2 * gigabyte});
    ASSERT_TRUE(grown);
    EXPECT_FALSE(grown->whole);
    EXPECT_EQ(texts(*grown), (std::vector<std::string>{"one", "two"}));
    EXPECT_LT(test::cached_bytes(file), std::uint64_t{64} << 20);

    fs::resize_file(file, good + 1);
    EXPECT_TRUE(read_record_log(file, RecordLogKind{kKind.magic, kKind.version, good + 1}));
    EXPECT_FALSE(read_record_log(file, RecordLogKind{kKind.magic, kKind.version, good}));
}

TEST(RecordReader, EveryReadChecksTheBytesThatAreThere) {
    RecordWriter w;
    w.text("name");
    w.u32(3);
    w.floats(std::vector{1.5f, -0.0f, 3.25f});
    const auto record = w.bytes();
    RecordReader r(record);
    EXPECT_EQ(r.text(), "name");
    const auto n = r.u32();
    EXPECT_EQ(r.floats(n), (std::vector{1.5f, -0.0f, 3.25f}));
    EXPECT_TRUE(r.at_end());

    // Declared lengths beyond the record fail without reading, and the reader stays failed.
    RecordReader cut(std::span<const std::uint8_t>(record).first(record.size() - 1));
    cut.text();
    EXPECT_TRUE(cut.floats(cut.u32()).empty());
    EXPECT_FALSE(cut.ok());
    RecordReader huge(record);
    EXPECT_EQ(huge.text(2), "");
    EXPECT_FALSE(huge.ok());
    EXPECT_EQ(huge.u32(), 0u);
}

FileStamp stamp_of_file(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return stamp_of(st);
}

TEST(ThumbnailMemo, FindingsOutliveTheProcessWhileTheThumbnailIsUnchanged) {
    TempDir dir;
    const auto file = dir.path() / kThumbnailMemoName;
    const auto grey = (dir.path() / "grey.jpg").string(), turned = (dir.path() / "turned.jpg").string();
    write_text(grey, "grey thumbnail");
    write_text(turned, "a thumbnail with turned hashes");
    const ThumbnailFindings no_colour{stamp_of_file(grey), std::nullopt,
                                      std::array<u128, 3>{1, u128{2} << 100, 3}};
    const ThumbnailFindings coloured{stamp_of_file(turned), photo::Colour{12.5f, 0.25f}, std::nullopt};
    {
        ThumbnailMemo memo(file);
        memo.store();  // nothing found: nothing written
        EXPECT_FALSE(fs::exists(file));
        memo.keep(grey, no_colour);
        memo.keep(turned, coloured);
        memo.store();
    }
    ThumbnailMemo again(file);
    EXPECT_EQ(again.find(grey, no_colour.thumb), no_colour);
    EXPECT_EQ(again.find(turned, coloured.thumb), coloured);
    FileStamp touched = no_colour.thumb;
    ++touched.nanos;
    EXPECT_FALSE(again.find(grey, touched));  // a thumbnail written anew is decoded anew

    // The next store leaves out the thumbnails that are gone or changed.
    fs::remove(turned);
    const auto other = (dir.path() / "other.jpg").string();
    write_text(other, "x");
    again.keep(other, ThumbnailFindings{stamp_of_file(other), std::nullopt, std::nullopt});
    again.store();
    ThumbnailMemo third(file);
    EXPECT_EQ(third.size(), 2u);
    EXPECT_TRUE(third.find(grey, no_colour.thumb));
    EXPECT_FALSE(third.find(turned, coloured.thumb));

    // A file that is not our own writing is trusted in nothing.
    write_text(file, "not a memo");
    EXPECT_EQ(ThumbnailMemo(file).size(), 0u);
    EXPECT_EQ(ThumbnailMemo().size(), 0u);
}

// A memo that was not read whole is written again at the next store, with nothing new to keep:
// a file grown with junk (what a write gone wrong leaves) or past its bound, and one that is not
// ours. What could be read of it is kept.
TEST(ThumbnailMemo, AFileNotReadWholeIsWrittenAgainWithoutJunk) {
    TempDir dir;
    const auto file = dir.path() / kThumbnailMemoName;
    const auto thumb = (dir.path() / "thumb.jpg").string();
    write_text(thumb, "thumbnail");
    const ThumbnailFindings found{stamp_of_file(thumb), photo::Colour{40.0f, 0.5f}, std::nullopt};
    const auto write_good = [&] {
        ThumbnailMemo memo(file);
        memo.keep(thumb, found);
        memo.store();
        return fs::file_size(file);
    };
    const std::uint64_t good = write_good();

    struct Case {
        const char* name;
        std::function<void()> damage;
        bool finding_kept;
    };
    for (const auto& c :
         {Case{"zeros after the records", [&] { fs::resize_file(file, good + (4 << 20)); }, true},
          Case{"junk after the records",
               [&] { std::ofstream(file, std::ios::binary | std::ios::app) << std::string(100000, '\x7f'); },
               true},
          Case{"past the bound", [&] { fs::resize_file(file, (std::uint64_t{256} << 20) + 1); }, false},
          Case{"not a memo", [&] { write_text(file, "not a memo"); }, false}}) {
        write_good();
        c.damage();
        ThumbnailMemo memo(file);
        memo.store();
        EXPECT_LE(fs::file_size(file), good) << c.name;
        EXPECT_EQ(ThumbnailMemo(file).find(thumb, found.thumb).has_value(), c.finding_kept) << c.name;
    }
}

}  // namespace
}  // namespace pelvor::scan
