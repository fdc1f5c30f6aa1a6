#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "scan/walk.hpp"
#include "test_dir.hpp"

using namespace pelvor;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> relative(const std::vector<fs::path>& found, const fs::path& base) {
    std::vector<std::string> out;
    for (const auto& p : found) out.push_back(p.lexically_relative(base).string());
    return out;
}

void touch(const fs::path& p) { test::write_text(p, "x"); }

}  // namespace

TEST(Walk, ListsPhotosBelowTheRootAndNothingElse) {
    test::TempDir dir;
    const auto root = dir.path() / "root";
    const auto other = dir.path() / "other";
    for (auto f : {"a.jpg", "sub/b.PNG", "sub/deep/c.heic", "sub/z.txt", "sub/y.arw", "notes.txt",
                   "Catalog.lrdata/d.jpg", "Editor.APP/e.jpg", "bad\xff.jpg", "bad\xff/f.jpg", "locked/g.jpg"})
        touch(root / f);
    touch(other / "h.jpg");
    fs::create_directory_symlink(other, root / "link");
    fs::create_symlink(root / "a.jpg", root / "alias.jpg");
    ASSERT_EQ(::mkfifo((root / "pipe.jpg").c_str(), 0600), 0);
    const bool can_lock = ::geteuid() != 0;
    fs::permissions(root / "locked", fs::perms::none);

    const auto found = relative(scan::walk_roots({root}), root);
    std::vector<std::string> want{"a.jpg", "sub/b.PNG", "sub/deep/c.heic", "sub/y.arw"};
    if (!can_lock) want.push_back("locked/g.jpg");
    auto sorted = found;
    std::sort(sorted.begin(), sorted.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted, want);

    // Depth-first pre-order: the files of one subfolder come together.
    const auto first = std::find_if(found.begin(), found.end(), [](auto& s) { return s.starts_with("sub/"); });
    ASSERT_NE(first, found.end());
    EXPECT_TRUE(std::all_of(first, first + 3, [](auto& s) { return s.starts_with("sub/"); }));
    fs::permissions(root / "locked", fs::perms::owner_all);
}

TEST(Walk, EachFileOnceWhereFirstMet) {
    test::TempDir dir;
    const auto p = dir.path() / "P";
    const auto q = p / "Q";
    for (auto f : {"p1.jpg", "Q/q1.jpg", "Q/q2.jpg", "Q/R/q3.jpg"}) touch(p / f);
    fs::create_directory_symlink(p, dir.path() / "P-link");

    const auto found = scan::walk_roots({q, p, p, fs::path(p.string() + "//"), dir.path() / "P-link"});
    ASSERT_EQ(found.size(), 4u);
    // Q's files first, under Q's spelling; P adds only its own file.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(found[i].string().rfind(q.string() + "/", 0), 0u) << found[i];
    EXPECT_EQ(found[3], p / "p1.jpg");

    // A root that is a link to a folder is walked as that folder, under the link's spelling.
    const auto via_link = scan::walk_roots({dir.path() / "P-link" / "Q"});
    ASSERT_EQ(via_link.size(), 3u);
    for (const auto& f : via_link) EXPECT_EQ(f.string().rfind((dir.path() / "P-link/Q/").string(), 0), 0u) << f;

    EXPECT_TRUE(scan::walk_roots({dir.path() / "missing"}).empty());
}
