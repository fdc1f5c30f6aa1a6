#include "util/written_folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"
#include "util/injected_faults.hpp"
#include "util/sweeper.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelvor;
using pelvor::test::entry_names;
using pelvor::test::TempDir;
using pelvor::test::write_text;

// The lists a killed run left are read up to a size no run's list reaches: one grown past it is
// damaged, and goes unread (its folders are swept by the next write there); one within it has
// its folders swept. Either way the list goes.
TEST(WrittenFolders, AListPastItsBoundGoesUnread) {
    TempDir dir;
    const auto lists = dir.path() / "writing";
    const auto written = dir.path() / "written";
    fs::create_directories(lists);
    const auto left = written / test::stale_temporary_name();
    write_text(left, "half a file");
    // A list of a process that is gone, naming `written`, then grown to `size` bytes.
    const auto list_of = [&](unsigned n, std::uintmax_t size) {
        const auto list = lists / test::stale_temporary_name(n);
        std::string entry = written.string();
        entry.push_back('\0');
        write_text(list, entry);
        if (size > entry.size()) fs::resize_file(list, size);
        return list;
    };

    list_of(0, util::kWrittenFolderListMaxBytes + 1);
    util::sweep_written_folders_later(lists);
    util::wait_for_sweeps();
    EXPECT_TRUE(entry_names(lists).empty());
    EXPECT_TRUE(fs::exists(left));

    list_of(1, 0);
    util::sweep_written_folders_later(lists);
    util::wait_for_sweeps();
    EXPECT_TRUE(entry_names(lists).empty());
    EXPECT_FALSE(fs::exists(left));
}

}  // namespace
