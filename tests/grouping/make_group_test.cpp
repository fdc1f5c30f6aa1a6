#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "grouping/pair_key.hpp"
#include "grouping/photo_group.hpp"
#include "records.hpp"

using namespace pelvor;
using namespace pelvor::grouping;
using pelvor::testing::flip_low;
using pelvor::testing::hash128;
using pelvor::testing::record;
using pelvor::testing::with_hash;
using pelvor::testing::with_sha;

namespace {

std::vector<std::size_t> all(std::size_t n) {
    std::vector<std::size_t> v(n);
    for (std::size_t k = 0; k < n; ++k) v[k] = k;
    return v;
}

// One member as a list of settings, each applied to its record in turn.
using Setting = std::function<void(photo::Record&)>;

struct KeeperCase {
    const char* name;
    std::vector<std::vector<Setting>> members;
    std::size_t suggested;
    std::optional<KeepReason> reason;
};

const Setting raw = [](photo::Record& r) { r.photo.kind = "CR2"; };
const Setting library = [](photo::Record& r) { r.photo.library = true; };
Setting size(std::uint32_t w, std::uint32_t h) {
    return [=](photo::Record& r) {
        r.photo.width = w;
        r.photo.height = h;
    };
}
Setting blur(double b) {
    return [=](photo::Record& r) { r.photo.blur = b; };
}
// Sharpness as a score and a focus.
Setting sharp(double b, double f) {
    return [=](photo::Record& r) {
        r.photo.blur = b;
        r.photo.measurements.focus = f;
    };
}
Setting taken(std::int64_t t) {
    return [=](photo::Record& r) { r.photo.taken = t; };
}
// Dated by the file's modification time: the photo holds no capture date.
Setting file_dated(std::int64_t t) {
    return [=](photo::Record& r) {
        r.photo.taken = t;
        r.taken_from_file = true;
    };
}
Setting modified(std::int64_t t) {
    return [=](photo::Record& r) { r.modified = t; };
}
const Setting missing = [](photo::Record& r) { r.photo.missing = true; };
Setting sha(std::string s) {
    return [=](photo::Record& r) { r.sha = s; };
}
Setting named(std::string path) {
    return [=](photo::Record& r) { r.photo.path = path; };
}
Setting hashed(u128 h) {
    return [=](photo::Record& r) { r.phash = h; };
}

void check_keepers(const std::vector<KeeperCase>& cases) {
    for (const auto& c : cases) {
        std::vector<photo::Record> records;
        for (std::size_t k = 0; k < c.members.size(); ++k) {
            records.push_back(record("/p/photo" + std::to_string(k) + ".jpg"));
            for (const auto& set : c.members[k]) set(records.back());
        }
        const auto g = make_group(records, all(records.size()));
        EXPECT_EQ(g.suggested, c.suggested) << c.name;
        EXPECT_EQ(g.reason, c.reason) << c.name;
    }
}

}  // namespace

TEST(MakeGroup, KeeperAndReason) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    check_keepers({
        {"ties: the last one wins", {{}, {}, {}}, 2, std::nullopt},
        {"raw beats pixels", {{size(6000, 4000)}, {raw}}, 1, KeepReason::Raw},
        {"library beats raw", {{raw}, {library}}, 1, KeepReason::Library},
        {"pixels", {{size(6000, 4000)}, {size(4000, 3000)}}, 0, KeepReason::Pixels},
        {"pixels as a 64-bit product", {{size(70000, 70000)}, {size(65536, 65536)}}, 0, KeepReason::Pixels},
        {"a score beats none", {{blur(3.5)}, {}}, 0, KeepReason::Sharp},
        {"a far sharper score wins without focus",
         {{blur(2.0)}, {blur(9.0)}, {blur(4.0)}},
         1,
         KeepReason::Sharp},
        {"a score that is not a number sets nothing apart", {{blur(1e300)}, {blur(nan)}}, 1, std::nullopt},
        {"later taken wins", {{taken(200)}, {taken(100)}}, 0, KeepReason::Recent},
        {"reason from the runner-up", {{taken(300)}, {size(10, 10)}, {taken(100)}}, 1, KeepReason::Pixels},
        {"sharpness before recency", {{blur(5), taken(1)}, {taken(9)}}, 0, KeepReason::Sharp},
    });
}

// A photo that is not on this computer has no file to keep: it ranks below every photo that is,
// whatever else sets it apart, and its sharpness does not make the others look soft.
TEST(MakeGroup, AMissingPhotoIsNeverKept) {
    check_keepers({
        {"missing and later: the one here is kept for being here",
         {{taken(100)}, {taken(900), missing}},
         0,
         KeepReason::Present},
        {"missing, larger, in the library",
         {{size(10, 10)}, {size(90, 90), library, missing}},
         0,
         KeepReason::Present},
        {"the runner-up among those here names the reason",
         {{taken(100)}, {taken(900), missing}, {taken(50)}},
         0,
         KeepReason::Recent},
        {"a sharper missing photo makes no one soft",
         {{blur(5.0)}, {blur(10.0), missing}, {blur(3.0)}},
         0,
         KeepReason::Sharp},
        {"all missing: ranked as ever",
         {{taken(100), missing}, {taken(900), missing}},
         1,
         KeepReason::Recent},
    });
}

// Sharpness sets members apart only when one is clearly softer on both measures: its score under
// 0.8x and its focus under 0.6x the sharpest of its size (the score alone without focus).
TEST(MakeGroup, SharpnessDecidesOnlyAClearDifference) {
    check_keepers({
        {"a higher score alone is no difference (a brightened or turned copy)",
         {{sharp(1.0, 0.50), taken(100)}, {sharp(4.0, 0.50), taken(50)}},
         0,
         KeepReason::Recent},
        {"a lower focus alone is no difference",
         {{sharp(1.0, 0.2), taken(100)}, {sharp(1.0, 0.5), taken(50)}},
         0,
         KeepReason::Recent},
        {"a slightly softer member is equal",
         {{sharp(0.85, 0.31), taken(100)}, {sharp(1.0, 0.5), taken(50)}},
         0,
         KeepReason::Recent},
        {"clearly softer on both: the sharp one wins (a blurred frame of a burst)",
         {{sharp(0.79, 0.29), taken(101)}, {sharp(1.0, 0.5), taken(100)}},
         1,
         KeepReason::Sharp},
        {"without focus the score decides",
         {{blur(0.79), taken(100)}, {sharp(1.0, 0.5), taken(50)}},
         1,
         KeepReason::Sharp},
        {"the score's margin without focus",
         {{blur(0.81), taken(100)}, {blur(1.0), taken(50)}},
         0,
         KeepReason::Recent},
        {"equal in all else, the higher score wins: no copy left out is sharper",
         {{sharp(3.0, 0.5), taken(100)}, {sharp(1.0, 0.5), taken(100)}, {sharp(0.1, 0.1), taken(300)}},
         0,
         KeepReason::Sharp},
    });
}

TEST(MakeGroup, CaptureDatesAndFileAges) {
    check_keepers({
        {"a capture date outranks a later file date: captured, not recent",
         {{taken(100)}, {file_dated(900)}},
         0,
         KeepReason::Captured},
        {"so whatever the order", {{file_dated(900)}, {taken(100)}}, 1, KeepReason::Captured},
        {"two file dates: the later", {{file_dated(200)}, {file_dated(100)}}, 0, KeepReason::Recent},
        {"equal otherwise: the older file",
         {{modified(200)}, {modified(100)}, {modified(300)}},
         1,
         KeepReason::Oldest},
        {"a file of unknown age is not older", {{modified(500)}, {}}, 0, KeepReason::Oldest},
        {"the date decides before the file's age",
         {{taken(200), modified(300)}, {taken(100), modified(100)}},
         0,
         KeepReason::Recent},
        {"byte copies of one age: the later member",
         {{sha("aa"), modified(100)}, {sha("aa"), modified(100)}},
         1,
         std::nullopt},
        {"byte copies: the older file",
         {{sha("aa"), modified(100)}, {sha("aa"), modified(200)}},
         0,
         KeepReason::Oldest},
        {"byte copies without a capture date: the older file, not the later copy",
         {{sha("aa"), file_dated(100), modified(100)}, {sha("aa"), file_dated(900), modified(900)}},
         0,
         KeepReason::Oldest},
        {"a byte copy's later file date does not set its picture above another",
         {{sha("aa"), file_dated(100), modified(100)},
          {sha("bb"), file_dated(500), modified(500)},
          {sha("aa"), file_dated(900), modified(900)}},
         1,
         std::nullopt},
        {"a byte copy of the keeper is as old: not the oldest",
         {{sha("aa"), modified(100), blur(1.0)},
          {sha("bb"), modified(300), blur(1.2)},
          {sha("aa"), modified(100), blur(1.0)}},
         2,
         std::nullopt},
    });
}

// Every reason in every order of the members: its words are true of the whole group or it is not
// given. The words that say the keeper stands alone (the sharpest, the most recent, the oldest
// file, the only one here) are false beside a member equal to it in every respect; then a criterion
// whose words hold beside it names the reason, or none does.
TEST(MakeGroup, EveryReasonIsTrueInEveryOrder) {
    struct Case {
        const char* name;
        std::vector<std::vector<Setting>> members;
        std::vector<std::size_t> kept;  // the members as listed that may be kept: the keeper and its equals
        std::optional<KeepReason> reason;
    };
    const Setting same = sha("aa");
    const std::vector<Case> cases = {
        {"the only one here", {{missing, same, taken(100)}, {same, taken(100)}}, {1}, KeepReason::Present},
        {"not the only one here: its byte copy is here too",
         {{missing, same, taken(100)}, {same, taken(100)}, {same, taken(100)}},
         {1, 2},
         std::nullopt},
        {"a capture date later than a file date: captured, never taken first",
         {{taken(900)}, {file_dated(100)}},
         {0},
         KeepReason::Captured},
        {"the later capture date", {{taken(900)}, {taken(100)}}, {0}, KeepReason::Recent},
        {"equal dates beside a copy: not the most recent",
         {{same, taken(900)}, {same, taken(900)}, {sha("bb"), taken(100)}},
         {0, 1},
         std::nullopt},
        {"the older file", {{modified(100)}, {modified(200)}}, {0}, KeepReason::Oldest},
        {"of byte copies dated by their files, the older file",
         {{same, file_dated(100), modified(100)}, {same, file_dated(900), modified(900)}},
         {0},
         KeepReason::Oldest},
        {"the older copy of the earlier picture stands for it against a picture dated between",
         {{same, file_dated(100), modified(100)},
          {same, file_dated(900), modified(900)},
          {sha("bb"), file_dated(500), modified(500)},
          {sha("cc"), file_dated(50), modified(50)}},
         {2},
         std::nullopt},
        {"equal file times beside a backup copy: not the oldest",
         {{same, modified(100)}, {same, modified(100)}, {sha("bb"), modified(900)}},
         {0, 1},
         std::nullopt},
        {"beside a backup copy, what it has that the others lack still holds",
         {{same, raw, modified(100)}, {same, raw, modified(100)}, {sha("bb"), modified(900)}, {sha("cc")}},
         {0, 1},
         KeepReason::Raw},
        {"not the RAW file beside another RAW file that is no copy of it",
         {{same, raw, modified(100)},
          {same, raw, modified(100)},
          {sha("bb"), raw, modified(900)},
          {sha("cc")}},
         {0, 1},
         std::nullopt},
        {"the sharpest beside a copy of itself is not the sharpest",
         {{same, blur(5)}, {same, blur(5)}, {}},
         {0, 1},
         std::nullopt},
        {"more pixels holds beside a copy of itself",
         {{same, size(60, 40)}, {same, size(60, 40)}, {size(40, 30)}},
         {0, 1},
         KeepReason::Pixels},
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> order = all(c.members.size());
        do {
            std::vector<photo::Record> records;
            for (const auto m : order) {
                records.push_back(record("/p/" + std::to_string(m) + ".jpg"));
                for (const auto& set : c.members[m]) set(records.back());
            }
            const auto g = make_group(records, all(records.size()));
            std::string in_order;
            for (const auto m : order) in_order += std::to_string(m);
            EXPECT_NE(std::ranges::find(c.kept, order[g.suggested]), c.kept.end())
                << c.name << " in the order " << in_order << ": kept " << order[g.suggested];
            EXPECT_EQ(g.reason, c.reason) << c.name << " in the order " << in_order;
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// A reason is given only while the keeper beats on its criterion every other photo here: not when
// one ties it there, nor when one that lost on an earlier criterion has the later date, the higher
// sharpness score or the older file. Then the group has the general hint, as for true equals.
TEST(MakeGroup, NoReasonThatAnotherPhotoHereBelies) {
    constexpr std::int64_t shot = 1'600'000'000;
    const auto twin = [](const char* path, const char* bytes, std::uint32_t w, std::uint32_t h) {
        return std::vector<Setting>{named(path), sha(bytes), size(w, h), taken(shot), modified(100)};
    };
    const auto copy = [](const char* path, std::uint32_t w, std::uint32_t h, std::int64_t age) {
        return std::vector<Setting>{named(path), size(w, h), taken(shot), modified(age)};
    };
    auto web = copy("/p/IMG_0001-web.jpg", 2192, 1376, 700);
    web.push_back(file_dated(700));
    check_keepers({
        {"the latest capture beside a smaller photo taken later",
         {{size(60, 40), taken(200)}, {size(60, 40), taken(100)}, {size(30, 20), taken(900)}},
         0,
         std::nullopt},
        {"the latest capture beside a later file date",
         {{taken(200)}, {taken(100)}, {file_dated(900)}},
         0,
         std::nullopt},
        {"the sharpest of its size beside a smaller copy that scores sharper",
         {{size(60, 40), sharp(1.0, 0.5)}, {size(60, 40), sharp(0.5, 0.2)}, {size(30, 20), sharp(3.0, 0.9)}},
         0,
         std::nullopt},
        {"the older file of its size beside an older smaller copy",
         {{size(60, 40), modified(100)}, {size(60, 40), modified(200)}, {size(30, 20), modified(50)}},
         0,
         std::nullopt},
        {"the RAW file beside another RAW file of fewer pixels",
         {{raw, size(60, 40)}, {raw, size(30, 20)}, {size(90, 60)}},
         0,
         std::nullopt},
        {"beside its byte twin, more pixels than a smaller copy only",
         {twin("/p/IMG_0020.jpg", "a", 2192, 1376), twin("/p/backup/IMG_0020.jpg", "a", 2192, 1376),
          copy("/p/IMG_0020-1.jpg", 2192, 1376, 400), copy("/p/IMG_0020-edit.jpg", 2192, 1376, 500),
          copy("/p/IMG_0020-small.jpg", 1096, 688, 600)},
         1,
         std::nullopt},
        {"a square photo with a byte twin, a copy of its size and a smaller one",
         {twin("/p/IMG_0007.jpg", "b", 1536, 1536), twin("/p/backup/IMG_0007.jpg", "b", 1536, 1536),
          copy("/p/IMG_0007-copy.jpg", 1536, 1536, 300), copy("/p/IMG_0007-768.jpg", 768, 768, 300)},
         1,
         std::nullopt},
        {"a capture date that five other photos carry",
         {twin("/p/IMG_0001.jpg", "c", 2192, 1376), twin("/p/backup/IMG_0001.jpg", "c", 2192, 1376),
          copy("/p/IMG_0001-1.jpg", 2192, 1376, 300), copy("/p/IMG_0001-2.jpg", 2192, 1376, 400),
          copy("/p/IMG_0001-3.jpg", 2192, 1376, 500), copy("/p/IMG_0001-4.jpg", 2192, 1376, 600), web},
         1,
         std::nullopt},
        // What holds of the group is still said.
        {"more pixels than every photo but its byte twin",
         {twin("/p/IMG_0020.jpg", "a", 2192, 1376), twin("/p/backup/IMG_0020.jpg", "a", 2192, 1376),
          copy("/p/IMG_0020-small.jpg", 1096, 688, 50)},
         1,
         KeepReason::Pixels},
        {"the only capture date beside its byte twin",
         {twin("/p/IMG_0001.jpg", "c", 2192, 1376), twin("/p/backup/IMG_0001.jpg", "c", 2192, 1376), web},
         1,
         KeepReason::Captured},
        {"a photo that is not here does not belie it",
         {{size(60, 40), taken(200)}, {size(60, 40), taken(100)}, {size(30, 20), taken(900), missing}},
         0,
         KeepReason::Recent},
    });
}

// With the photo that would be kept missing, a photo that shows its very picture (its bytes, or
// its photo hash and size in a lossless format) is kept before the edited and recompressed
// copies, and says so.
TEST(MakeGroup, ALosslessEqualStandsForAMissingOriginal) {
    const u128 h = hash128(0x0123456789abcdefULL, 0xfedcba9876543210ULL);
    const std::vector<Setting> original = {named("/p/IMG.jpg"), hashed(h), size(640, 480), taken(100),
                                           modified(100),       sha("o"),  blur(1.0)};
    const auto with = [](std::vector<Setting> base, std::vector<Setting> more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    const auto export_as = [&](const char* path, std::uint32_t w = 640) {
        return std::vector<Setting>{named(path),     hashed(h),     size(w, w * 3 / 4),
                                    file_dated(900), modified(900), blur(1.0)};
    };
    // An edited copy that keeps the capture date and scores a little sharper, and a recompressed
    // one that keeps no date.
    const std::vector<Setting> dark = {named("/p/IMG-dark.jpg"),
                                       hashed(flip_low(h, 3)),
                                       size(640, 480),
                                       taken(100),
                                       modified(800),
                                       blur(1.1)};
    const std::vector<Setting> q40 = {named("/p/IMG-q40.jpg"), hashed(flip_low(h, 2)), size(640, 480),
                                      file_dated(900),         modified(900),          blur(0.9)};
    check_keepers({
        {"the original here is kept", {original, export_as("/p/IMG.png"), dark, q40}, 0, KeepReason::Oldest},
        {"missing: its PNG export",
         {with(original, {missing}), export_as("/p/IMG.png"), dark, q40},
         1,
         KeepReason::Lossless},
        {"a BMP or TIFF export as well",
         {with(original, {missing}), dark, export_as("/p/IMG.bmp")},
         2,
         KeepReason::Lossless},
        {"two exports show it: neither is kept for it",
         {with(original, {missing}), dark, export_as("/p/IMG.bmp"), export_as("/p/IMG.tif")},
         3,
         std::nullopt},  // the two are equal in all else: the later one, over the dark copy
        {"the only one here that shows it: said so rather than being here",
         {with(original, {missing}), export_as("/p/IMG.png")},
         1,
         KeepReason::Lossless},
        {"a byte copy is the original as it was, before its PNG export",
         {with(original, {missing}), export_as("/p/IMG.png"), with(original, {named("/q/IMG.jpg")}), dark},
         2,
         KeepReason::Oldest},
        {"an export of another size is an edit",
         {with(original, {missing}), export_as("/p/IMG.png", 320), dark},
         2,
         KeepReason::Pixels},
        {"a JPEG of the same hash may have lost detail",
         {with(original, {missing}), export_as("/p/IMG-99.jpg"), dark},
         2,
         KeepReason::Captured},
        {"GIF has a palette and WebP may be lossy",
         {with(original, {missing}), export_as("/p/IMG.gif"), export_as("/p/IMG.webp"), dark},
         3,
         KeepReason::Captured},
        {"what the missing one would not have been kept over does not count",
         {with(original, {missing, file_dated(50)}), export_as("/p/IMG.png"), with(dark, {size(800, 600)})},
         2,
         KeepReason::Pixels},
    });
}

// Random groups of members that tie and differ on every criterion: a reason given is true of every
// other member here (of every other member when the keeper is not here either), its byte copies
// aside unless the words say the keeper stands alone; and a photo here is always kept over one
// that is not.
TEST(MakeGroup, EveryReasonHoldsAgainstEveryPhotoHere) {
    std::mt19937_64 rng(55);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    int given = 0;
    for (int round = 0; round < 4000; ++round) {
        std::vector<photo::Record> recs;
        const std::size_t n = 2 + rng() % 5;
        for (std::size_t k = 0; k < n; ++k) {
            auto r = record("/p/" + std::to_string(k) + (pick(4) ? ".jpg" : ".png"));
            if (pick(5) == 0) r.photo.kind = "CR2";
            r.photo.width = 100 * (1 + pick(2));
            r.photo.height = 100;
            if (pick(6)) r.photo.blur = 1.0 + pick(3) * 0.1;
            if (pick(2)) r.photo.measurements.focus = 0.5 + pick(2) * 0.1;
            r.photo.taken = 100 + pick(2);
            r.taken_from_file = pick(3) == 0;
            if (pick(5)) r.modified = 10 + pick(2);
            r.photo.missing = pick(6) == 0;
            if (pick(3) == 0) r.sha = "s" + std::to_string(pick(2));
            if (pick(2)) r.phash = pick(2);
            recs.push_back(std::move(r));
        }
        const auto g = make_group(recs, all(n));
        const auto& keeper = recs[g.suggested];
        const auto& kept = keeper.photo;
        for (const auto& r : recs) {
            if (!r.photo.missing) {
                EXPECT_FALSE(kept.missing) << "round " << round;
            }
        }
        if (!g.reason || *g.reason == KeepReason::Lossless) continue;
        ++given;
        const auto beats = [&](const photo::Record& other) {
            const auto& p = other.photo;
            switch (*g.reason) {
                case KeepReason::Present:
                    return p.missing;
                case KeepReason::Raw:
                    return kept.kind && !p.kind;
                case KeepReason::Pixels:
                    return std::uint64_t{kept.width} * kept.height > std::uint64_t{p.width} * p.height;
                case KeepReason::Sharp:
                    return kept.blur && (!p.blur || *kept.blur > *p.blur);
                case KeepReason::Captured:
                    return !keeper.taken_from_file && other.taken_from_file;
                case KeepReason::Recent:
                    return kept.taken > p.taken;
                case KeepReason::Oldest:
                    return keeper.modified && (!other.modified || *keeper.modified < *other.modified);
                default:
                    return false;
            }
        };
        const bool alone = *g.reason == KeepReason::Present || *g.reason == KeepReason::Sharp ||
                           *g.reason == KeepReason::Recent || *g.reason == KeepReason::Oldest;
        for (std::size_t k = 0; k < n; ++k) {
            const auto& other = recs[k];
            if (k == g.suggested ||
                (*g.reason != KeepReason::Present && other.photo.missing && !kept.missing))
                continue;
            if (!alone && keeper.sha && keeper.sha == other.sha) continue;
            EXPECT_TRUE(beats(other))
                << "round " << round << ": reason " << reason_name(*g.reason) << " beside member " << k;
        }
    }
    EXPECT_GT(given, 1000);  // the random groups give reasons often, not only none
}

TEST(MakeGroup, KindAndSimilarity) {
    const u128 h = hash128(0x0123456789abcdefULL, 0xfedcba9876543210ULL);
    {  // byte-identical files
        std::vector recs{with_sha(record("/a/x.jpg"), "aa"), with_sha(record("/b/y.jpg"), "aa")};
        const auto g = make_group(recs, all(2));
        EXPECT_EQ(g.kind, GroupKind::Exact);
        EXPECT_EQ(g.similarity, 100u);
        EXPECT_EQ(g.suggested, 1u);
        EXPECT_EQ(g.reason, std::nullopt);
        EXPECT_EQ(g.indices, (std::vector<std::size_t>{0, 1}));
    }
    {  // RAW and JPEG of one shot; the RAW has no photo hash
        std::vector recs{record("/a/IMG_1.CR2"), with_hash(record("/a/img_1.jpg"), h)};
        recs[0].photo.kind = "CR2";
        const auto g = make_group(recs, all(2));
        EXPECT_EQ(g.kind, GroupKind::Pair);
        EXPECT_EQ(g.similarity, 100u);
        EXPECT_EQ(g.suggested, 0u);
        EXPECT_EQ(g.reason, KeepReason::Raw);
    }
    {  // same stem, no RAW: not a pair
        std::vector recs{with_hash(record("/a/IMG_1.jpg"), h),
                         with_hash(record("/a/IMG_1.png"), flip_low(h, 10))};
        EXPECT_EQ(make_group(recs, all(2)).kind, GroupKind::Similar);
    }
    {  // a pair that is also byte-identical stays a pair
        std::vector recs{with_sha(record("/a/x.dng"), "aa"), with_sha(record("/a/X.jpg"), "aa")};
        EXPECT_EQ(make_group(recs, all(2)).kind, GroupKind::Pair);
    }
    {  // exact duplicates with a merely similar third: similar, by the largest distance
        std::vector recs{with_hash(with_sha(record("/a/1.jpg"), "aa"), h),
                         with_hash(with_sha(record("/a/2.jpg"), "aa"), h),
                         with_hash(record("/a/3.jpg"), flip_low(h, 28))};
        const auto g = make_group(recs, all(3));
        EXPECT_EQ(g.kind, GroupKind::Similar);
        EXPECT_EQ(g.similarity, 78u);
    }
    struct Rounding {
        unsigned distance;
        std::uint32_t percent;
    };
    for (const auto [d, percent] : {Rounding{0, 100}, {1, 99}, {10, 92}, {28, 78}, {32, 75}, {127, 0}}) {
        std::vector recs{with_hash(record("/a/1.jpg"), h),
                         with_hash(record("/a/2.jpg"), flip_low(h, d % 64))};
        if (d >= 64) recs[1].phash = ~h ^ (u128{1} << 3);  // 127 bits apart
        EXPECT_EQ(make_group(recs, all(2)).similarity, percent) << d;
    }
    {  // all 128 bits apart
        std::vector recs{with_hash(record("/a/1.jpg"), h), with_hash(record("/a/2.jpg"), ~h)};
        EXPECT_EQ(make_group(recs, all(2)).similarity, 0u);
    }
}

TEST(MakeGroup, TurnedHashesOfTheEarlierMemberOnly) {
    const u128 h = hash128(0xaaaaaaaaaaaaaaaaULL, 0x5555555555555555ULL);
    const u128 far = ~h;
    auto early = with_hash(record("/a/1.jpg"), far);
    early.turned = std::array<u128, 3>{far, flip_low(h, 4), far};
    auto late = with_hash(record("/a/2.jpg"), h);
    {
        std::vector recs{early, late};
        EXPECT_EQ(make_group(recs, all(2)).similarity, (128u - 4) * 100 / 128);
    }
    {  // the same two the other way round: the turned hashes of the later member are not used
        std::vector recs{late, early};
        EXPECT_EQ(make_group(recs, all(2)).similarity, 0u);
    }
}

namespace {

// The group's similarity as every pair of members gives it, the earlier member's turned hashes
// counting: what the grouping must answer however it gets there.
std::uint32_t every_pair_similarity(const std::vector<photo::Record>& recs) {
    unsigned worst = 0;
    const auto distance = [](u128 a, u128 b) {
        const u128 x = a ^ b;
        return unsigned(std::popcount(std::uint64_t(x)) + std::popcount(std::uint64_t(x >> 64)));
    };
    for (std::size_t j = 0; j < recs.size(); ++j)
        for (std::size_t k = j + 1; k < recs.size(); ++k) {
            if (!recs[j].phash || !recs[k].phash) continue;
            unsigned d = distance(*recs[k].phash, *recs[j].phash);
            if (recs[j].turned)
                for (const auto t : *recs[j].turned) d = std::min(d, distance(*recs[k].phash, t));
            worst = std::max(worst, d);
        }
    return (128 - std::min(worst, 128u)) * 100 / 128;
}

}  // namespace

// Members drawn from a few hashes, some with turned hashes close to another member, some with no
// hash, in random orders: repeated hashes are compared once and the answer stays that of every pair.
TEST(MakeGroup, SimilarityOverDistinctHashesMatchesEveryPair) {
    std::mt19937_64 rng(7);
    const u128 base = hash128(0x0f0f0f0f0f0f0f0fULL, 0x3333333333333333ULL);
    for (int round = 0; round < 400; ++round) {
        const std::size_t kinds = 1 + rng() % 4;
        std::vector<photo::Record> pool;
        for (std::size_t k = 0; k < kinds; ++k) {
            auto r = with_hash(record("/a/p.jpg"), flip_low(base, unsigned(rng() % 40)));
            if (rng() % 2) r.turned = std::array<u128, 3>{~base, flip_low(base, unsigned(rng() % 12)), ~base};
            pool.push_back(r);
        }
        pool.push_back(record("/a/none.jpg"));  // no photo hash: never counted
        std::vector<photo::Record> recs;
        const std::size_t n = 2 + rng() % 12;
        for (std::size_t k = 0; k < n; ++k) recs.push_back(pool[rng() % pool.size()]);
        const auto got = member_similarity(recs, all(n));
        ASSERT_EQ(got.percent, every_pair_similarity(recs)) << "round " << round;
        EXPECT_LE(got.compared, kinds * (kinds - 1)) << "round " << round;
    }
}

TEST(MakeGroup, ManyMembersWithOneHashAreComparedOnce) {
    const u128 h = hash128(0x0123456789abcdefULL, 0xfedcba9876543210ULL);
    std::vector<photo::Record> recs(40'000, with_hash(record("/a/copy.jpg"), h));
    for (std::size_t k = 0; k < recs.size(); ++k) recs[k].sha = std::to_string(k);  // not exact
    EXPECT_EQ(member_similarity(recs, all(recs.size())).compared, 0u);
    const auto one = make_group(recs, all(recs.size()));
    EXPECT_EQ(one.similarity, 100u);
    EXPECT_EQ(one.kind, GroupKind::Similar);

    // One other picture in the middle: its two pairs (before and after it) are all there is.
    recs[20'000].phash = flip_low(h, 28);
    const auto two = member_similarity(recs, all(recs.size()));
    EXPECT_EQ(two.percent, 78u);
    EXPECT_EQ(two.compared, 2u);
}

TEST(PairKey, FolderAndLowerCasedStem) {
    EXPECT_EQ(pair_key("/a/IMG_0001.CR2"), pair_key("/a/img_0001.jpg"));
    EXPECT_EQ(pair_key("/a//b/./IMG.jpg"), pair_key("/a/b/img.CR2"));
    EXPECT_NE(pair_key("/a/IMG.jpg"), pair_key("/b/IMG.CR2"));
    EXPECT_EQ(pair_key("/a/ÉTÉ.JPG")->stem, "été");
    EXPECT_EQ(pair_key("/a/ΟΔΟΣ.jpg")->stem, "οδος");    // final sigma by the full rules
    EXPECT_EQ(pair_key("/a/İ.jpg")->stem, "i\xCC\x87");  // dotted capital I lowers to two code points
    EXPECT_EQ(pair_key("/a/.hidden")->stem, ".hidden");
    EXPECT_EQ(pair_key("/a/archive.tar.gz")->stem, "archive.tar");
    EXPECT_EQ(pair_key("/a/bad\xFF.jpg")->stem, "bad\xEF\xBF\xBD");
    EXPECT_EQ(pair_key("/a/x.jpg")->folder, "/a");
    EXPECT_FALSE(pair_key("/"));
    EXPECT_FALSE(pair_key(""));
    EXPECT_FALSE(pair_key("/a/.."));
}
