// A photo that a killed move left set aside beside its place, or in a batch, is deleted by the
// next sweep only when the trash holds a whole copy of it where that move put it: in the batch
// whose entry names the photo, or, for a put-back, at the photo's own place. Any other is given
// back a visible name.
#include <gtest/gtest.h>

#include <map>

#include "trash/commands.hpp"
#include "trash/trash_folder.hpp"
#include "trash_fixture.hpp"
#include "util/sha256.hpp"
#include "util/temporaries.hpp"

using namespace pelvor;
using namespace pelvor::trash;
using namespace pelvor::trash::testing;

namespace {

// The name a move by a process that no longer runs gave a photo named `name` it set aside after
// copying `copied`.
std::string stale_aside(std::string_view name, std::string_view copied) {
    auto aside = util::aside_name(name, util::sha256(copied));
    const auto dash = aside.rfind('-', aside.rfind('-') - 1);
    return aside.substr(0, dash) + "-999999999" + aside.substr(aside.rfind('-'));
}

std::map<std::string, std::string> files_in(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename()] = read_file(e.path());
    return out;
}

struct AsideCopies : TrashTest {
    // Moves the photos into a new batch across file systems; answers its folder.
    fs::path trashed(const std::vector<std::string>& paths) {
        util::ScopedFileFaults across(test::across_file_systems);
        const auto answer = trash_photos_command(paths, env);
        EXPECT_TRUE(answer) << answer.error();
        return answer ? trash() / (*answer)["batch_id"].get<std::string>() : fs::path();
    }
};

// A trashing killed once the photo's copy had its name in the batch and the photo was set aside:
// the copy in the batch lets the aside go. A set-aside photo that no batch holds, and one whose
// batch copy is not whole, keep their bytes under their own names.
TEST_F(AsideCopies, BesideAPhotoOnlyTheBatchCopyLetsTheAsideGo) {
    const auto a = photo("a.jpg", "the photo A");
    const auto b = photo("b.jpg", "the photo B");
    const auto folder = trashed({a, b});
    const fs::path photos = fs::path(a).parent_path();
    write_file(photos / stale_aside("a.jpg", "the photo A"), "the photo A");
    // b's copy in the batch lost its tail; c was never trashed at all.
    write_file(folder / "1_b.jpg", "the photo");
    write_file(photos / stale_aside("b.jpg", "the photo B"), "the photo B");
    write_file(photos / stale_aside("c.jpg", "the photo C"), "the photo C");

    EXPECT_TRUE(util::remove_stale_temporaries(photos));
    EXPECT_EQ(files_in(photos),
              (std::map<std::string, std::string>{{"b.jpg", "the photo B"}, {"c.jpg", "the photo C"}}));
    EXPECT_EQ(read_file(folder / "0_a.jpg"), "the photo A");
}

// A put-back killed once the photo's copy had its place at home and the batch's file was set
// aside: the photo at home lets the aside go, and the spent batch goes with it. Where another file
// took the photo's place, the batch's file comes back under its stored name, still listed.
TEST_F(AsideCopies, InABatchOnlyThePhotoAtHomeLetsTheAsideGo) {
    for (const bool at_home : {true, false}) {
        const auto a = photo("a.jpg", "the photo A");
        const auto folder = trashed({a});
        ASSERT_FALSE(folder.empty());
        write_file(a, at_home ? "the photo A" : "another file at its place");
        fs::rename(folder / "0_a.jpg", folder / stale_aside("0_a.jpg", "the photo A"));

        tidy_trash(trash());
        if (at_home) {
            EXPECT_TRUE(trash_is_bare());
        } else {
            EXPECT_EQ(files_in(folder).at("0_a.jpg"), "the photo A");
            EXPECT_EQ(read_file(a), "another file at its place");
            fs::remove_all(trash());
        }
        fs::remove(a);
    }
}

}  // namespace
