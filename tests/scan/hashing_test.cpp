#include "scan/hashing.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/path_text.hpp"
#include "recording_emitter.hpp"
#include "support/read_gate.hpp"
#include "support/temp_dir.hpp"
#include "util/sha256.hpp"

using namespace pelvor;
namespace fs = std::filesystem;

namespace {

std::string hex_of(const std::string& bytes) { return util::to_hex(util::sha256(std::string_view(bytes))); }

}  // namespace

TEST(Hashing, Sha256FileMatchesTheBytesAcrossBufferBoundaries) {
    test::TempDir dir;
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1, std::size_t{3} << 20}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
        const auto file = dir.path() / ("f" + std::to_string(size));
        test::write_text(file, bytes);
        const auto digest = scan::sha256_file(file);
        ASSERT_TRUE(digest);
        EXPECT_EQ(*digest, hex_of(bytes)) << size;
    }
    EXPECT_EQ(scan::sha256_file(dir.path() / "missing").error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(scan::sha256_file(dir.path()));  // a folder opens but does not read
}

// A file that grows while it is hashed has no digest: the bytes hashed are not the file its size
// names, and a file that kept growing would otherwise be read for as long as it grew. Its first
// read grows it, before the read goes on.
TEST(Hashing, AFileThatGrowsWhileItIsReadHasNoDigest) {
    if (!test::ReadGate::available()) GTEST_SKIP() << "holding reads needs the administrator's rights";
    test::TempDir dir;
    const auto file = dir.path() / "growing.jpg";
    test::write_text(file, std::string(std::size_t{3} << 20, 'x'));
    test::ReadGate gate(file, [&](unsigned read) {
        if (read == 1) test::write_text(file, std::string(std::size_t{5} << 20, 'y'));
        return true;
    });
    const auto digest = scan::sha256_file(file);
    ASSERT_FALSE(digest) << *digest;
    EXPECT_EQ(digest.error(), "the file changed while it was read");
}

TEST(Hashing, OnlyFilesOfSharedSizeAreHashed) {
    test::TempDir dir;
    const auto& d = dir.path();
    test::write_text(d / "a.jpg", "0123456789");
    test::write_text(d / "b.jpg", "0123456789");   // same as a
    test::write_text(d / "c.jpg", "abcdefghij");   // same size, other content
    test::write_text(d / "d.jpg", "01234567890");  // a size of its own
    test::write_text(d / "e.jpg", "");
    test::write_text(d / "f.jpg", "");
    const std::vector<std::string> names{"a.jpg", "b.jpg", "c.jpg",     "d.jpg",
                                         "e.jpg", "f.jpg", "gone1.jpg", "gone2.jpg"};
    std::vector<std::string> work;
    for (const auto& name : names) work.push_back((d / name).string());
    Cancel cancel{false};
    test::RecordingEmitter events;
    const auto [digests, skipped] = scan::hash_phase(work, cancel, events);
    EXPECT_FALSE(skipped);

    ASSERT_EQ(digests.size(), work.size());
    const auto sha = [&](const char* name) {
        return digests[static_cast<std::size_t>(std::ranges::find(names, name) - names.begin())];
    };
    EXPECT_EQ(sha("a.jpg"), hex_of("0123456789"));
    EXPECT_EQ(sha("b.jpg"), sha("a.jpg"));
    EXPECT_EQ(sha("c.jpg"), hex_of("abcdefghij"));
    EXPECT_EQ(sha("e.jpg"), hex_of(""));
    EXPECT_EQ(sha("f.jpg"), hex_of(""));
    EXPECT_FALSE(sha("d.jpg"));
    EXPECT_FALSE(sha("gone1.jpg"));
    // The vanished files share the size-0 bucket: they are candidates without a digest, still counted.
    const auto progress = events.payloads("scan-progress");
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), test::progress_text(0, 7, 1));
    EXPECT_EQ(std::count(progress.begin(), progress.end(), test::progress_text(7, 7, 1)), 1);
}

TEST(Hashing, NoCandidatesOrAStopSendOnlyTheStart) {
    test::TempDir dir;
    test::write_text(dir.path() / "a.jpg", "1");
    test::write_text(dir.path() / "b.jpg", "2");
    Cancel cancel{false};
    test::RecordingEmitter events;
    const std::string a = (dir.path() / "a.jpg").string(), b = (dir.path() / "b.jpg").string();
    EXPECT_EQ(scan::hash_phase({a}, cancel, events).digests, std::vector<std::optional<std::string>>(1));
    EXPECT_EQ(events.payloads("scan-progress"), std::vector{test::progress_text(0, 0, 1)});

    events.clear();
    cancel = true;
    const auto stopped = scan::hash_phase({a, b}, cancel, events);
    EXPECT_EQ(stopped.digests, std::vector<std::optional<std::string>>(2));
    EXPECT_TRUE(stopped.skipped);
    EXPECT_EQ(events.payloads("scan-progress"), std::vector{test::progress_text(0, 2, 1)});
}
