// Renditions handed to the writer: every one is on disk, whole, once finish() returns, also when
// far more are handed over than may wait at once; a file already under a name is kept.
#include "scan/rendition_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/temp_dir.hpp"

using namespace pelvor;
namespace fs = std::filesystem;

TEST(RenditionWriter, EveryWriteIsOnDiskWhenFinishReturnsAndExistingFilesStay) {
    test::TempDir dir("writer");
    const fs::path folder = dir.path();
    test::write_text(folder / "kept.jpg", "old");
    std::atomic<std::uint64_t> written{0};
    scan::RenditionWriter writer(folder, &written);
    const auto bytes_of = [](int i) {
        std::string text = "rendition " + std::to_string(i) + std::string(std::size_t(i) * 97, 'x');
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    // From several threads at once, as a scan's measuring threads hand them over.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = t; i < 200; i += 4) writer.write(folder / (std::to_string(i) + ".jpg"), bytes_of(i));
        });
    for (auto& t : threads) t.join();
    writer.write(folder / "kept.jpg", bytes_of(7));
    writer.finish();

    EXPECT_EQ(written.load(), 201u);  // the kept file counts as in place
    EXPECT_EQ(test::read_text(folder / "kept.jpg"), "old");
    for (int i = 0; i < 200; ++i) {
        const auto want = bytes_of(i);
        ASSERT_EQ(test::read_text(folder / (std::to_string(i) + ".jpg")),
                  std::string(want.begin(), want.end()))
            << i;
    }
    EXPECT_EQ(test::entry_names(folder).size(), 201u);  // no temporary file is left
}
