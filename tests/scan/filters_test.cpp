/*
 * Checks that images are recognised by their extension in any letter case, and library bundles by
 * their name's suffix, even when the path ends in a slash or a dot.
 */
#include "scan/filters.hpp"

#include <gtest/gtest.h>

using pelvor::scan::is_photo_library_bundle;
using pelvor::scan::is_supported_image;

TEST(Filters, SupportedImageByExtension) {
    for (auto p : {"IMG_0001.JPG", "photo.Jpeg", "shot.CR3", "picture.HEIF", "clip.avif", "a.b.jpg",
                   "/x/y/DSC0001.ARW"})
        EXPECT_TRUE(is_supported_image(p)) << p;
    // A leading-dot name such as ".jpg", a trailing dot, and paths with no file name are not
    // images.
    for (auto p :
         {"scan.jfif", "notes.txt", "archive.tar.gz", "README", ".jpg", "photo.", "..", "/", "", "a/.."})
        EXPECT_FALSE(is_supported_image(p)) << p;
}

TEST(Filters, LibraryBundleByName) {
    // Unlike ".jpg" for images, a name that is only the suffix, such as ".app", still counts as a
    // bundle.
    for (auto p : {"Family.photoslibrary", "Old.aplibrary", "Catalog Previews.lrdata", "Editor.APP", ".app",
                   "/home/u/Pics/X.migratedaplibrary/", "a/b.photolibrary/."})
        EXPECT_TRUE(is_photo_library_bundle(p)) << p;
    // The suffix must end the name: more text after it is refused.
    for (auto p : {"photoslibrary", "Library.photoslibrary.bak", "Pictures", "Tool.\xC4\x80PP", "/", "a/.."})
        EXPECT_FALSE(is_photo_library_bundle(p)) << p;
}
