#include "scan/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "support/temp_dir.hpp"
#include "util/file_faults.hpp"
#include "util/system_error.hpp"

using namespace pelvor;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> relative(const std::vector<fs::path>& found, const fs::path& base) {
    std::vector<std::string> out;
    for (const auto& p : found) out.push_back(p.lexically_relative(base).string());
    return out;
}

void touch(const fs::path& p) { test::write_text(p, "x"); }

// A chain of `depth` folders named "d" below `root` with a photo and a side folder at the bottom,
// made and removed one level at a time by relative names: its full path is far longer than the
// system lets one name a file by.
void make_chain(const fs::path& root, int depth) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(fd = next, 0);
    }
    const int file = ::openat(fd, "bottom.jpg", O_WRONLY | O_CREAT, 0600);
    ::close(file);
    ::close(fd);
}

void remove_chain(const fs::path& root) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    // Lift the level below "d" into its place until nothing is left.
    while (::faccessat(fd, "d", F_OK, 0) == 0) {
        if (::renameat(fd, "d/d", fd, "next") != 0) {
            ::unlinkat(fd, "d/bottom.jpg", 0);
            ::unlinkat(fd, "d", AT_REMOVEDIR);
            break;
        }
        ::unlinkat(fd, "d/bottom.jpg", 0);
        ::unlinkat(fd, "d", AT_REMOVEDIR);
        ::renameat(fd, "next", fd, "d");
    }
    ::close(fd);
}

std::size_t open_handles() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Runs `f` with the process allowed `extra` more file handles than it has open now.
template <typename F>
auto with_handle_limit(std::size_t extra, F&& f) {
    struct rlimit old {};
    ::getrlimit(RLIMIT_NOFILE, &old);
    struct rlimit tight = old;
    tight.rlim_cur = open_handles() + extra;
    ::setrlimit(RLIMIT_NOFILE, &tight);
    auto result = f();
    ::setrlimit(RLIMIT_NOFILE, &old);
    return result;
}

}  // namespace

TEST(Walk, ListsPhotosBelowTheRootAndNothingElse) {
    test::TempDir dir;
    const auto root = dir.path() / "root";
    const auto other = dir.path() / "other";
    for (auto f :
         {"a.jpg", "sub/b.PNG", "sub/deep/c.heic", "sub/z.txt", "sub/y.arw", "notes.txt",
          "Catalog.lrdata/d.jpg", "Editor.APP/e.jpg", "bad\xff.jpg", "bad\xff/f.jpg", "locked/g.jpg"})
        touch(root / f);
    touch(other / "h.jpg");
    fs::create_directory_symlink(other, root / "link");
    fs::create_symlink(root / "a.jpg", root / "alias.jpg");
    ASSERT_EQ(::mkfifo((root / "pipe.jpg").c_str(), 0600), 0);
    // A folder that cannot be read is passed over.
    const auto locked = root / "locked";
    util::ScopedFileFaults unreadable([locked](const util::FileAction& a) {
        return a.step == util::FileStep::Open && a.path == locked ? EACCES : 0;
    });

    const auto found = relative(scan::walk_roots({root}, {}).value(), root);
    std::vector<std::string> want{"a.jpg", "sub/b.PNG", "sub/deep/c.heic", "sub/y.arw"};
    auto sorted = found;
    std::sort(sorted.begin(), sorted.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted, want);

    // Depth-first pre-order: the files of one subfolder come together.
    const auto first =
        std::find_if(found.begin(), found.end(), [](auto& s) { return s.starts_with("sub/"); });
    ASSERT_NE(first, found.end());
    EXPECT_TRUE(std::all_of(first, first + 3, [](auto& s) { return s.starts_with("sub/"); }));
}

// What the walk passes over is named, with why: a folder it may not open, and the photos whose
// names (or their folders' names) are not text, shown with U+FFFD and never listed as photos.
TEST(Walk, NamesWhatItCannotList) {
    test::TempDir dir;
    const auto root = dir.path() / "root";
    for (auto f :
         {"a.jpg", "bad\xff.jpg", "bad\xfe.txt", "odd\xff/f.jpg", "odd\xff/g.png", "odd\xff/deep/h.jpg",
          "odd\xff/Catalog.lrdata/i.jpg", "locked/g.jpg", "sub/locked/k.jpg", "sub/l.jpg"})
        touch(root / f);
    const std::set<fs::path> refused{root / "locked", root / "sub" / "locked", dir.path() / "closed"};
    fs::create_directory(dir.path() / "closed");
    util::ScopedFileFaults unreadable([&](const util::FileAction& a) {
        return a.step == util::FileStep::Open && refused.contains(a.path) ? EACCES : 0;
    });

    std::vector<scan::UnlistedEntry> unlisted;
    const auto found =
        relative(scan::walk_roots({root, dir.path() / "closed", root}, {}, nullptr, &unlisted).value(), root);
    auto sorted = found;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"a.jpg", "sub/l.jpg"}));

    using R = scan::Unlisted;
    std::map<std::string, R> named;
    for (const auto& u : unlisted) EXPECT_TRUE(named.emplace(u.path, u.reason).second) << u.path << " twice";
    const auto at = [&](const std::string& below) { return (root / below).string(); };
    EXPECT_EQ(named, (std::map<std::string, R>{
                         {at("bad\uFFFD.jpg"), R::NameNotText},
                         {at("odd\uFFFD/f.jpg"), R::NameNotText},
                         {at("odd\uFFFD/g.png"), R::NameNotText},
                         {at("odd\uFFFD/deep/h.jpg"), R::NameNotText},
                         {at("locked"), R::FolderNoPermission},
                         {at("sub/locked"), R::FolderNoPermission},
                         {(dir.path() / "closed").string(), R::FolderNoPermission},
                     }));

    // Without a place for them, the same walk finds the same photos.
    EXPECT_EQ(relative(scan::walk_roots({root}, {}).value(), root), found);
}

TEST(Walk, EachFileOnceWhereFirstMet) {
    test::TempDir dir;
    const auto p = dir.path() / "P";
    const auto q = p / "Q";
    for (auto f : {"p1.jpg", "Q/q1.jpg", "Q/q2.jpg", "Q/R/q3.jpg"}) touch(p / f);
    fs::create_directory_symlink(p, dir.path() / "P-link");

    const auto found =
        scan::walk_roots({q, p, p, fs::path(p.string() + "//"), dir.path() / "P-link"}, {}).value();
    ASSERT_EQ(found.size(), 4u);
    // Q's files first, under Q's spelling; P adds only its own file.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(found[i].string().rfind(q.string() + "/", 0), 0u) << found[i];
    EXPECT_EQ(found[3], p / "p1.jpg");

    // A root that is a link to a folder is walked as that folder, under the link's spelling.
    const auto via_link = scan::walk_roots({dir.path() / "P-link" / "Q"}, {}).value();
    ASSERT_EQ(via_link.size(), 3u);
    for (const auto& f : via_link)
        EXPECT_EQ(f.string().rfind((dir.path() / "P-link/Q/").string(), 0), 0u) << f;

    EXPECT_TRUE(scan::walk_roots({dir.path() / "missing"}, {}).value().empty());
}

// The program's own folders are never entered: not below a root, not under another spelling of
// the root, and a root inside one lists nothing.
TEST(Walk, NeverEntersTheFoldersKeptOut) {
    test::TempDir dir;
    const auto home = dir.path() / "home";
    for (auto f : {"Pictures/a.jpg", "data/trash/1/0_a.jpg", "data/trash/1/deep/b.jpg",
                   "cache/previews/c.jpg", "cached.jpg"})
        touch(home / f);
    fs::create_directory_symlink(home, dir.path() / "home-link");
    const scan::WalkRule kept_out(
        {home / "data", dir.path() / "home-link" / "cache", dir.path() / "no-such-folder"}, {});

    for (const auto& root : {home, dir.path() / "home-link", dir.path()}) {
        auto found = relative(scan::walk_roots({root}, kept_out).value(), root);
        std::sort(found.begin(), found.end());
        const auto prefix = root == dir.path() ? std::string("home/") : std::string();
        EXPECT_EQ(found, (std::vector<std::string>{prefix + "Pictures/a.jpg", prefix + "cached.jpg"}))
            << root;
    }
    EXPECT_TRUE(scan::walk_roots({home / "data" / "trash"}, kept_out).value().empty());
    EXPECT_TRUE(scan::walk_roots({dir.path() / "home-link" / "data" / "trash" / "1" / "deep"}, kept_out)
                    .value()
                    .empty());
    EXPECT_EQ(scan::walk_roots({home / "data" / "trash"}, {}).value().size(), 2u);
}

// The restore folder inside the program's data folder is walked like any folder of the user's,
// from wherever the walk starts; the rest of the data folder stays out.
TEST(Walk, TheRestoreFolderIsWalkedThroughTheFolderKeptOut) {
    test::TempDir dir;
    const auto home = dir.path() / "home";
    for (auto f : {"Pictures/a.jpg", "data/stray.jpg", "data/trash/1/0_a.jpg", "data/imported/trip/r.jpg",
                   "data/imported/trip/sub/s.jpg", "cache/c.jpg"})
        touch(home / f);
    const scan::WalkRule rule({home / "data", home / "cache"}, {home / "data" / "imported"});

    const std::vector<std::pair<fs::path, std::vector<std::string>>> cases{
        {home, {"Pictures/a.jpg", "data/imported/trip/r.jpg", "data/imported/trip/sub/s.jpg"}},
        {home / "data", {"imported/trip/r.jpg", "imported/trip/sub/s.jpg"}},
        {home / "data" / "imported" / "trip" / "sub", {"s.jpg"}},
        {home / "data" / "trash", {}},
        {home / "cache", {}},
    };
    for (const auto& [root, expected] : cases) {
        auto found = relative(scan::walk_roots({root}, rule).value(), root);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected) << root;
    }
    EXPECT_EQ(rule.visit_root(home / "data"), scan::WalkRule::Visit::Through);
    EXPECT_EQ(rule.visit_root(home / "data" / "imported" / "trip"), scan::WalkRule::Visit::Walk);
    EXPECT_EQ(rule.visit_root(home / "data" / "trash" / "1"), scan::WalkRule::Visit::Skip);
}

// A chain 10,000 folders deep: found with a bounded number of folders open (the walk of it used
// to hold every folder of the chain open, and the whole path of each), and when even those few
// handles are not to be had, the walk says so instead of passing the photo over.
TEST(Walk, DeepChainWithFewHandles) {
    test::TempDir dir;
    const auto root = dir.path() / "deep";
    fs::create_directories(root);
    make_chain(root, 10000);
    const auto found = with_handle_limit(48, [&] { return scan::walk_roots({root}, {}); });
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->size(), 1u);
    const std::string& text = (*found)[0].native();
    EXPECT_EQ(text.size(), root.native().size() + 2 * 10000 + std::string("/bottom.jpg").size());
    EXPECT_TRUE(text.ends_with("/d/d/bottom.jpg"));

    const auto starved = with_handle_limit(1, [&] { return scan::walk_roots({root}, {}); });
    ASSERT_FALSE(starved);
    EXPECT_EQ(starved.error(), util::system_error_text(EMFILE));
    remove_chain(root);
}
