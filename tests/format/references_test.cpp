/*
 * Tests two checks of the container format. is_safe_relative_path accepts or rejects a relative
 * path string and reports unsafe_path on rejection. check_manifest_references checks a manifest
 * against a blob count and reports unreadable or unsafe_path. Manifests come from the
 * small_manifest fixture with one field changed at a time, so each expectation isolates one rule.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace pelvor::format {
namespace {

TEST(SafePathTest, Table) {
    // 1024 bytes passes and 1025 fails, so the length limit is 1024 bytes inclusive.
    const std::string longest(1024, 'a');
    const std::string too_long(1025, 'a');
    using sv = std::string_view;
    // Near misses that pass: device-like names that are not exact ("COM0", "CONX", "con .jpg"),
    // colons outside a single-letter drive prefix ("1:a", "ab:c/d"), non-ASCII bytes, and the
    // characters *?<>|".
    for (sv safe : std::initializer_list<sv>{"a.jpg", "2024/IMG 0001.JPG", ".hidden", "..a", "a..b",
                                             "con .jpg", "COM0.txt", "CONX", "1:a", "ab:c/d",
                                             "\xC3\xA9t\xC3\xA9.jpg", "a*?<>|\"b", std::string_view(longest)})
        EXPECT_TRUE(is_safe_relative_path(safe)) << safe;
    // Rejected: empty, absolute, backslash, a single letter plus colon, empty or "."/".."
    // segments, a trailing slash, device names in any case even with extensions or as a folder, a
    // trailing dot or space in any segment, and an embedded NUL.
    for (sv unsafe : std::initializer_list<sv>{"",
                                               std::string_view(too_long),
                                               "/a",
                                               "a\\b",
                                               "C:photo.jpg",
                                               "z:x",
                                               "a:b/c",
                                               "a//b",
                                               "a/",
                                               "./a",
                                               "a/../b",
                                               "..",
                                               ".",
                                               "con",
                                               "Con.jpg",
                                               "nul.tar.gz",
                                               "com1",
                                               "LPT9.png",
                                               "aux/x.jpg",
                                               "prn",
                                               "photo.",
                                               "photo ",
                                               "dir./a.jpg",
                                               std::string_view("a\0b", 3)}) {
        auto r = is_safe_relative_path(unsafe);
        ASSERT_FALSE(r) << unsafe;
        // Every rejection, whatever its cause, carries the same error.
        EXPECT_EQ(r.error(), ContainerError::unsafe_path());
    }
}

TEST(ReferenceCheckTest, Cases) {
    using test::small_manifest;
    const auto unreadable = ContainerError::unreadable();
    const auto unsafe = ContainerError::unsafe_path();
    auto check = [](const Manifest& m, std::uint32_t blobs) {
        auto r = check_manifest_references(m, blobs);
        // Turns the result into an optional error so EXPECT_EQ can compare success as nullopt.
        return r ? std::optional<ContainerError>() : std::optional(r.error());
    };
    EXPECT_EQ(check(Manifest{}, 0), std::nullopt);

    Manifest no_roots = small_manifest(1);
    no_roots.roots.clear();
    no_roots.entries[0].path = "/x";
    // With the roots cleared the answer is unreadable, although the path "/x" alone would be
    // unsafe.
    EXPECT_EQ(check(no_roots, 0), unreadable);

    Manifest order = small_manifest(2);
    order.entries[0].root = 1;
    order.entries[1].path = "/x";
    EXPECT_EQ(check(order, 0), unreadable);
    std::swap(order.entries[0], order.entries[1]);
    // Entries are checked in order and the first failing one decides: bad root first gives
    // unreadable, unsafe path first gives unsafe_path.
    EXPECT_EQ(check(order, 0), unsafe);

    Manifest blobs = small_manifest(2);
    blobs.entries[0].thumbnail = 0;
    blobs.entries[0].original = 1;
    EXPECT_EQ(check(blobs, 2), std::nullopt);
    blobs.entries[1].thumbnail = 1;
    // Blob indices must be below the count and used once: a repeat, index 2 of 2 blobs, or an
    // original reusing its own entry's thumbnail all fail.
    EXPECT_EQ(check(blobs, 2), unreadable);
    blobs.entries[1].thumbnail = 2;
    EXPECT_EQ(check(blobs, 2), unreadable);
    blobs.entries[1].thumbnail.reset();
    blobs.entries[0].original = 0;
    EXPECT_EQ(check(blobs, 2), unreadable);

    Manifest unused = small_manifest(1);
    unused.entries[0].thumbnail = 0;
    // Blobs nobody references are allowed: only blob 0 of 3 is used.
    EXPECT_EQ(check(unused, 3), std::nullopt);

    Manifest groups = small_manifest(2);
    groups.groups = {{{}, 0, "exact"}};
    // A group with no members fails. Members {0,0} with 1 pass, so a repeated member is accepted.
    // Members {0,1} with 2 fail, and member 2 in a two-entry manifest fails.
    EXPECT_EQ(check(groups, 0), unreadable);
    groups.groups = {{{0, 0}, 1, "exact"}};
    EXPECT_EQ(check(groups, 0), std::nullopt);
    groups.groups = {{{0, 1}, 2, "exact"}};
    EXPECT_EQ(check(groups, 0), unreadable);
    groups.groups = {{{0, 2}, 0, "exact"}};
    EXPECT_EQ(check(groups, 0), unreadable);
}

}  // namespace
}  // namespace pelvor::format
