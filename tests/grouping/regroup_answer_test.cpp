// The regroup answer's text for a list long enough that its photos and groups are written in many
// pieces on several threads: the pieces must come together in order, with one comma between
// neighbours, as one serial writer would have written them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "grouping/bad_shot_verdicts.hpp"
#include "grouping/commands.hpp"
#include "grouping/day_key.hpp"
#include "grouping/scan_result.hpp"
#include "records.hpp"
#include "scan/record_json.hpp"
#include "synthetic_records.hpp"

using namespace pelvor;
using Json = nlohmann::ordered_json;

TEST(RegroupAnswer, ManyPhotosAndGroupsAreWrittenInOrderAsOneText) {
    const auto dir = pelvor::test::temp_folder("regroup-answer");
    ScanState state;
    Cancel cancel{false};
    NullEmitter events;
    platform::Folders folders;
    folders.resources = dir;  // no model: the hash groups stand
    state.records = pelvor::testing::synthetic_records(4000, 11);
    // Texts that need escaping, and one that is not ASCII.
    state.records[7].photo.name = "quote\" back\\slash\ttab\x01.jpg";
    state.records[3001].photo.path = "/photos/\xC3\xA9t\xC3\xA9/IMG_1.jpg";
    state.records[2500].photo.measurements.faces = 2;
    state.records[2500].photo.measurements.closed_eyes = 0.75f;
    Env env{state, cancel, events, folders};

    // The photos as one serial writer writes them.
    const auto serial_photos = [&] {
        const auto stats = grouping::blur_stats(state.records);
        std::string photos = "{\"photos\":[";
        for (std::size_t i = 0; i < state.records.size(); ++i) {
            if (i) photos += ',';
            scan::write_photo_json(state.records[i].photo,
                                   grouping::judge_bad_shot(stats, state.records[i].photo), photos);
        }
        return photos + ']';
    };

    auto with = grouping::regroup_command(28, std::nullopt, true, std::nullopt, env);
    const auto without = grouping::regroup_command(28, std::nullopt, false, std::nullopt, env);
    ASSERT_TRUE(with && without);
    const std::string text(*raw_text(*with)), bare(*raw_text(*without));
    const auto photos = serial_photos();
    ASSERT_EQ(text.substr(0, photos.size()), photos);
    // The rest (groups and totals) is the answer without photos.
    EXPECT_EQ("{\"photos\":[]" + text.substr(photos.size()), bare);

    const auto expected = grouping::build_scan_result(state.records, 28, false);
    ASSERT_GT(expected.groups.size(), 600u);  // several pieces of groups too
    const auto answer = Json::parse(bare);
    ASSERT_EQ(answer["groups"].size(), expected.groups.size());
    for (std::size_t g = 0; g < expected.groups.size(); ++g) {
        const auto& want = expected.groups[g];
        const auto& got = answer["groups"][g];
        EXPECT_EQ(got["indices"].get<std::vector<std::size_t>>(), want.indices) << g;
        EXPECT_EQ(got["suggested"], want.suggested) << g;
        EXPECT_EQ(got["kind"], grouping::kind_name(want.kind)) << g;
        EXPECT_EQ(got["similarity"], want.similarity) << g;
        EXPECT_EQ(got["reason"], want.reason ? Json(grouping::reason_name(*want.reason)) : Json(nullptr))
            << g;
    }
    EXPECT_EQ(answer["reclaimable_bytes"], expected.reclaimable_bytes);
    EXPECT_EQ(answer["total_files"], 4000u);

    // A shorter answer written into the memory of the one just sent holds nothing of it.
    const auto* memory = raw_text(*with)->data();
    recycle_raw_text(*with);
    state.records.resize(3000);
    const auto shorter = grouping::regroup_command(28, std::nullopt, true, std::nullopt, env);
    const auto shorter_bare = grouping::regroup_command(28, std::nullopt, false, std::nullopt, env);
    ASSERT_TRUE(shorter && shorter_bare);
    const auto shorter_text = *raw_text(*shorter);
    EXPECT_EQ(shorter_text.data(), memory);
    const auto shorter_photos = serial_photos();
    ASSERT_EQ(shorter_text.substr(0, shorter_photos.size()), shorter_photos);
    EXPECT_EQ("{\"photos\":[]" + std::string(shorter_text.substr(shorter_photos.size())),
              *raw_text(*shorter_bare));
}

namespace {

// The photo list that a page holding `kept` (the photos of an answer kept under a number) makes
// of an answer that names its photos by place: the kept photos at those places, each with the
// blur verdict the answer gives it, or none.
Json photos_from_places(const Json& kept, const Json& answer, bool verdicts = true) {
    Json photos = Json::array();
    const auto& places = answer.at("places");
    for (std::size_t k = 0; k + 1 < places.size(); k += 2)
        for (std::size_t at = places[k], end = at + places[k + 1].get<std::size_t>(); at < end; ++at)
            photos.push_back(kept.at(at));
    if (!verdicts) return photos;
    for (auto& p : photos) p["bad_shot"].erase("blur");
    for (const auto& v : answer.at("blur_verdicts")) {
        Json bad_shot = {{"blur", v[1]}};
        for (const auto& [key, value] : photos[v[0].get<std::size_t>()]["bad_shot"].items())
            bad_shot[key] = value;
        photos[v[0].get<std::size_t>()]["bad_shot"] = std::move(bad_shot);
    }
    return photos;
}

}  // namespace

TEST(RegroupAnswer, AnAnswerWithoutPhotosNamesThemByPlaceInTheListThePageKept) {
    const auto dir = pelvor::test::temp_folder("regroup-places");
    ScanState state;
    Cancel cancel{false};
    NullEmitter events;
    platform::Folders folders;
    folders.resources = dir;
    state.records = pelvor::testing::synthetic_records(3000, 5);
    state.records[40].photo.measurements.faces = 1;
    state.records[40].photo.measurements.closed_eyes = 0.5f;
    Env env{state, cancel, events, folders};
    const auto call = [&](bool with_photos, std::optional<std::uint32_t> list_id,
                          std::optional<std::vector<std::string>> days = std::nullopt) {
        auto answer = grouping::regroup_command(28, days, with_photos, list_id, env);
        EXPECT_TRUE(answer);
        return answer ? Json::parse(*raw_text(*answer)) : Json();
    };

    // Kept under a number, the answer is the one the page always had.
    const auto full = call(true, 7);
    EXPECT_EQ(full, call(true, std::nullopt));
    const Json kept = full["photos"];
    const auto all = state.records;
    // The trash takes the blurriest photos, the first and the last: the blur verdicts of those that
    // stay are judged anew.
    std::vector<photo::Record> left, out;
    for (std::size_t i = 0; i < all.size(); ++i)
        (i == 0 || i + 1 == all.size() || *all[i].photo.blur < 15 ? out : left).push_back(all[i]);

    struct Case {
        const char* what;
        std::function<void()> change;
        std::optional<std::vector<std::string>> days;
    };
    const Case cases[] = {
        {"nothing changed", [&] { state.records = all; }, std::nullopt},
        {"photos moved to the trash", [&] { state.records = left; }, std::nullopt},
        {"and put back, after the rest",
         [&] {
             state.records = left;
             state.records.insert(state.records.end(), out.begin(), out.end());
         },
         std::nullopt},
        {"the photos of two days", [&] { state.records = all; },
         std::vector<std::string>{grouping::day_key(all[40].photo.taken),
                                  grouping::day_key(all[2000].photo.taken)}},
    };
    for (const auto& c : cases) {
        c.change();
        const auto bare = call(false, 7, c.days);
        const auto whole = call(true, std::nullopt, c.days);
        ASSERT_TRUE(bare.contains("places")) << c.what;
        EXPECT_EQ(photos_from_places(kept, bare), whole["photos"]) << c.what;
        EXPECT_EQ(bare["groups"], whole["groups"]) << c.what;
        EXPECT_EQ(bare["total_files"], whole["total_files"]) << c.what;
    }
    // The verdicts of the photos that stayed after the trash are not those they had.
    state.records = left;
    const auto after_trash = call(false, 7);
    EXPECT_NE(photos_from_places(kept, after_trash, false), photos_from_places(kept, after_trash));

    // Whenever the answer cannot name every photo, it is the plain answer without photos.
    const auto plain = [&](const char* what) {
        const auto bare = call(false, 7);
        EXPECT_FALSE(bare.contains("places") || bare.contains("blur_verdicts")) << what;
        EXPECT_EQ(bare["groups"], call(false, std::nullopt)["groups"]) << what;
    };
    state.records = all;
    EXPECT_FALSE(call(false, 8).contains("places"));  // another list than the one kept
    EXPECT_FALSE(call(false, std::nullopt).contains("places"));
    state.records.push_back(pelvor::testing::record("/photos/new.jpg"));
    state.records.back().photo.blur = 20.0f;
    plain("a photo the list does not hold");
    state.records = all;
    state.records.push_back(all[5]);
    plain("a photo twice");
}
