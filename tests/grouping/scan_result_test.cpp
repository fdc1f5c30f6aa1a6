#include "grouping/scan_result.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "grouping/hash_search.hpp"
#include "grouping/search_memo.hpp"
#include "records.hpp"
#include "reference_grouping.hpp"
#include "support/vector_units.hpp"
#include "synthetic_records.hpp"

using namespace pelvor;
using namespace pelvor::grouping;
using pelvor::testing::flip_low;
using pelvor::testing::hash128;
using pelvor::testing::record;
using pelvor::testing::with_hash;
using pelvor::testing::with_sha;

namespace {

using Groups = std::set<std::vector<std::size_t>>;

Groups groups_of(const ScanResult& r) {
    Groups out;
    for (const auto& g : r.groups) out.insert(g.indices);
    return out;
}

Groups group(std::span<const photo::Record> records, std::uint32_t threshold) {
    return groups_of(build_scan_result(records, threshold, false));
}

const u128 kBase = hash128(0x0f0f0f0f0f0f0f0fULL, 0x3333333333333333ULL);

}  // namespace

TEST(BuildScanResult, EmptyList) {
    const auto r = build_scan_result({}, 10, true);
    EXPECT_TRUE(r.groups.empty());
    EXPECT_TRUE(r.photos.empty());
    EXPECT_EQ(r.reclaimable_bytes, 0u);
    EXPECT_EQ(r.total_files, 0u);
}

TEST(BuildScanResult, ExactDuplicatesAndPairs) {
    std::vector recs{with_sha(record("/x/a.jpg"), "s1"), with_sha(record("/y/b.jpg"), "s1"),
                     record("/x/lonely.jpg"), with_sha(record("/z/c.jpg"), "s1")};
    EXPECT_EQ(group(recs, 0), (Groups{{0, 1, 3}}));

    const std::vector<photo::Record> pairs{
        record("/a/IMG_0001.CR2"), record("/a/img_0001.jpg"),                             // RAW + JPEG
        record("/b/IMG_0001.jpg"), record("/b/IMG_0001.png"),                             // no RAW: apart
        record("/c/IMG_0001.CR2"), record("/c/IMG_0001.jpg"), record("/c/IMG_0001.tif"),  // all three
        record("/d/IMG_0001.jpg"), record("/e/img_0001.NEF"),                             // two folders
    };
    EXPECT_EQ(group(pairs, 0), (Groups{{0, 1}, {4, 5, 6}}));
}

// Two records of one file make no group of their own, and stand in another group once; a member
// that is not on this computer frees no bytes.
TEST(BuildScanResult, OneFileStandsInAGroupOnceAndMissingPhotosFreeNothing) {
    std::vector recs{with_sha(record("/a/x.jpg", 100), "aa"), with_sha(record("/a/x.jpg", 100), "aa"),
                     with_sha(record("/a/y.jpg", 300), "bb"), with_sha(record("/a/y.jpg", 300), "bb"),
                     with_sha(record("/a/z.jpg", 300), "bb")};
    recs[4].photo.missing = true;
    const auto r = build_scan_result(recs, 0, false);
    EXPECT_EQ(groups_of(r), (Groups{{2, 4}}));
    EXPECT_EQ(r.groups[0].suggested, 0u);
    EXPECT_EQ(r.reclaimable_bytes, 0u);
}

TEST(BuildScanResult, GreedyLeaderRule) {
    // A-B and B-C are within 10 bits, A-C is not: C stays out, the distance is to the leader.
    const std::vector recs{with_hash(record("/p/a.jpg"), kBase),
                           with_hash(record("/p/b.jpg"), flip_low(kBase, 6)),
                           with_hash(record("/p/c.jpg"), flip_low(kBase, 12)), record("/p/no_hash.jpg")};
    EXPECT_EQ(group(recs, 10), (Groups{{0, 1}}));
    EXPECT_EQ(group(recs, 12), (Groups{{0, 1, 2}}));
    // At threshold 0 only identical hashes join.
    const std::vector same{with_hash(record("/p/a.jpg"), kBase),
                           with_hash(record("/p/b.jpg"), flip_low(kBase, 1)),
                           with_hash(record("/p/c.jpg"), kBase)};
    EXPECT_EQ(group(same, 0), (Groups{{0, 2}}));
    // A photo that joined an earlier leader leads nothing: C is near B only.
    const std::vector chain{with_hash(record("/p/a.jpg"), kBase),
                            with_hash(record("/p/b.jpg"), flip_low(kBase, 8)),
                            with_hash(record("/p/c.jpg"), flip_low(kBase, 16) ^ (u128{1} << 100))};
    EXPECT_EQ(group(chain, 9), (Groups{{0, 1}}));
}

TEST(BuildScanResult, TurnedShots) {
    const u128 other = ~kBase;
    // Photo 2 is a quarter-turned copy of photo 0, which already groups with photo 1.
    auto turned = with_hash(record("/p/t.jpg"), other);
    turned.turned = std::array<u128, 3>{kBase ^ (u128{7} << 100), other, other};
    std::vector recs{with_hash(record("/p/a.jpg"), kBase), with_hash(record("/p/b.jpg"), flip_low(kBase, 2)),
                     turned};
    EXPECT_EQ(group(recs, 5), (Groups{{0, 1, 2}}));
    EXPECT_EQ(group(recs, 2), (Groups{{0, 1}}));

    // Two still-alone photos that only match each other turned: one group, the second match skipped.
    const u128 h1 = hash128(1, 0xffff), h2 = hash128(0xff00ff00ff00ff00ULL, 0xabcdef);
    auto a = with_hash(record("/p/x.jpg"), h1);
    auto b = with_hash(record("/p/y.jpg"), h2);
    a.turned = std::array<u128, 3>{~h1, h2, ~h1};
    b.turned = std::array<u128, 3>{~h2, ~h2, h1};
    const std::vector both{a, b};
    EXPECT_EQ(group(both, 4), (Groups{{0, 1}}));
}

TEST(BuildScanResult, OrderTotalsAndPhotos) {
    std::vector recs{with_sha(record("/p/small1.jpg", 0), "s"),
                     with_sha(record("/p/small2.jpg", 0), "s"),
                     with_sha(record("/p/big1.jpg", 5000), "b"),
                     with_sha(record("/p/big2.jpg", 5000), "b"),
                     with_sha(record("/p/mid1.jpg", 300), "m"),
                     with_sha(record("/p/mid2.jpg", 300), "m"),
                     record("/p/alone.jpg", 7)};
    const auto r = build_scan_result(recs, 0, true);
    ASSERT_EQ(r.groups.size(), 3u);
    EXPECT_EQ(r.groups[0].indices, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(r.groups[1].indices, (std::vector<std::size_t>{4, 5}));
    EXPECT_EQ(r.groups[2].indices, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(r.reclaimable_bytes, 5300u);
    EXPECT_EQ(r.total_files, 7u);
    ASSERT_EQ(r.photos.size(), 7u);
    EXPECT_EQ(r.photos[6].path, "/p/alone.jpg");
    EXPECT_TRUE(build_scan_result(recs, 0, false).photos.empty());

    // Equal keys: the order of each group's first member, every time.
    std::vector ties{with_sha(record("/p/b1.jpg"), "b"), with_sha(record("/p/a1.jpg"), "a"),
                     with_sha(record("/p/a2.jpg"), "a"), with_sha(record("/p/b2.jpg"), "b")};
    const auto t = build_scan_result(ties, 0, false);
    ASSERT_EQ(t.groups.size(), 2u);
    EXPECT_EQ(t.groups[0].indices, (std::vector<std::size_t>{0, 3}));
}

TEST(BuildScanResult, MatchesThePlainStepsOnSyntheticSets) {
    struct Case {
        std::size_t n;
        std::uint64_t seed;
        unsigned narrow_bits;
        std::uint32_t threshold;
    };
    // Sets larger than the search's block size, dense and sparse, around the usual thresholds.
    for (const auto c :
         {Case{5000, 1, 0, 8}, Case{5000, 2, 0, 28}, Case{5000, 3, 0, 32}, Case{4500, 4, 14, 3},
          Case{4500, 5, 20, 6}, Case{300, 6, 0, 0}, Case{300, 7, 0, 200}}) {
        const auto recs = pelvor::testing::synthetic_records(c.n, c.seed, {c.narrow_bits});
        const auto expected = pelvor::testing::reference_groups(recs, c.threshold);
        // Every search path the machine has; nothing kept from another level's searches.
        for (const auto units : pelvor::test::levels_here()) {
            const pelvor::test::ForcedUnits forced(units);
            forget_hash_searches();
            EXPECT_EQ(group(recs, c.threshold), expected)
                << "n=" << c.n << " seed=" << c.seed << " threshold=" << c.threshold << " at "
                << pelvor::test::level_name(units);
        }
    }
}

// A regroup of the same photos reuses what the hash searches found before; whatever changed in
// between (threshold, the duplicates that decide which photos are still alone, a photo hash), the
// groups must be those of a fresh grouping.
TEST(BuildScanResult, RegroupingAgainMatchesTheSearchesOfThatRecordList) {
    auto recs = pelvor::testing::synthetic_records(3000, 11);
    const auto check = [&](std::uint32_t threshold, const char* after) {
        EXPECT_EQ(group(recs, threshold), pelvor::testing::reference_groups(recs, threshold))
            << "threshold " << threshold << " after " << after;
    };
    for (const auto t : {28u, 8u, 28u, 32u, 8u}) check(t, "a threshold change");
    // New duplicates join photos that were alone: their turned searches were never made.
    for (std::size_t i = 0; i + 1 < recs.size(); i += 7) recs[i].sha = recs[i + 1].sha = std::to_string(i);
    check(28, "new duplicates");
    for (std::size_t i = 0; i < recs.size(); i += 5) recs[i].sha.reset();
    check(28, "fewer duplicates");
    // One photo hash moves next to another photo's; one record goes.
    recs[100].phash = recs[2000].phash;
    check(28, "a changed photo hash");
    recs.erase(recs.begin() + 50);
    check(28, "a removed record");
    check(8, "a removed record");
}

// A move to the trash takes a few photos out of the list and its undo puts them back at the end;
// the outcomes of the searches are then worked out from those of the list before. Leaders taken
// out, followers left to find another leader or to lead, photos put back that lead others away:
// the groups must be those of a fresh grouping every time, on sparse and on crowded hashes.
TEST(BuildScanResult, PhotosTakenOutAndPutBackGroupAsAFreshGroupingWould) {
    struct Case {
        std::uint64_t seed;
        unsigned narrow_bits;
        std::uint32_t threshold;
    };
    for (const auto c : {Case{31, 0, 28}, Case{32, 12, 3}, Case{33, 16, 6}, Case{34, 0, 8}}) {
        forget_hash_searches();
        auto recs = pelvor::testing::synthetic_records(2500, c.seed, {c.narrow_bits});
        std::mt19937_64 rng(c.seed);
        const auto check = [&](const std::string& after) {
            EXPECT_EQ(group(recs, c.threshold), pelvor::testing::reference_groups(recs, c.threshold))
                << "seed " << c.seed << " after " << after;
        };
        check("the first grouping");
        std::vector<std::vector<photo::Record>> batches;
        for (int step = 0; step < 12; ++step) {
            if (step % 3 == 2 && !batches.empty()) {  // an undo: the batch back at the end
                for (auto& r : batches.back()) recs.push_back(std::move(r));
                batches.pop_back();
                check("an undo at step " + std::to_string(step));
                continue;
            }
            // A group's worth of photos, or a larger selection, from anywhere in the list.
            const std::size_t count = step == 4 ? 40 : 1 + rng() % 4;
            std::vector<photo::Record> batch;
            for (std::size_t k = 0; k < count; ++k) {
                const auto at = recs.begin() + static_cast<std::ptrdiff_t>(rng() % recs.size());
                batch.push_back(std::move(*at));
                recs.erase(at);
            }
            batches.push_back(std::move(batch));
            check("a move at step " + std::to_string(step));
        }
        // A photo put in the middle, one whose hash changed, and a list too changed to work out.
        recs.insert(recs.begin() + 7, batches.front().front());
        check("a photo put in the middle");
        recs[1000].phash = recs[20].phash;
        check("a changed hash");
        recs.erase(recs.begin(), recs.begin() + 900);
        check("most of the list gone");
    }
}
