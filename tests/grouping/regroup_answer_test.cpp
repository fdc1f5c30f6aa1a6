// The regroup answer's text for a list long enough that its photos and groups are written in many
// pieces on several threads: the pieces must come together in order, with one comma between
// neighbours, as one serial writer would have written them.
#include <gtest/gtest.h>

#include <filesystem>

#include "grouping/bad_shot_verdicts.hpp"
#include "grouping/commands.hpp"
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

    auto with = grouping::regroup_command(28, std::nullopt, true, env);
    const auto without = grouping::regroup_command(28, std::nullopt, false, env);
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
    const auto shorter = grouping::regroup_command(28, std::nullopt, true, env);
    const auto shorter_bare = grouping::regroup_command(28, std::nullopt, false, env);
    ASSERT_TRUE(shorter && shorter_bare);
    const auto shorter_text = *raw_text(*shorter);
    EXPECT_EQ(shorter_text.data(), memory);
    const auto shorter_photos = serial_photos();
    ASSERT_EQ(shorter_text.substr(0, shorter_photos.size()), shorter_photos);
    EXPECT_EQ("{\"photos\":[]" + std::string(shorter_text.substr(shorter_photos.size())),
              *raw_text(*shorter_bare));
}
