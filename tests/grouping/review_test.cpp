#include "grouping/review.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "records.hpp"

using namespace pelvor;
using namespace pelvor::grouping;
using pelvor::testing::hash128;
using pelvor::testing::record;

namespace {

// Embeddings by image file and quarter turns; files not listed cannot be embedded. Those listed
// in `kept` come without being computed.
struct FakeEmbedder final : EmbeddingSource {
    std::map<std::pair<std::string, unsigned>, Embedding> vectors, kept_ones;
    std::mutex mutex;
    std::vector<std::pair<std::string, unsigned>> calls;  // computations only

    SharedEmbedding kept(const std::string& file, unsigned turns) override {
        std::lock_guard lock(mutex);
        const auto it = kept_ones.find({file, turns});
        return it == kept_ones.end() ? nullptr : SharedEmbedding(it->second);
    }
    SharedEmbedding compute(const std::string& file, unsigned turns) override {
        std::lock_guard lock(mutex);
        calls.emplace_back(file, turns);
        const auto it = vectors.find({file, turns});
        return it == vectors.end() ? nullptr : SharedEmbedding(it->second);
    }
};

// Members differ in size only, so the keeper is the one listed with the largest picture.
photo::Record member(const std::string& name, std::uint32_t width, std::uint64_t bytes = 1000) {
    auto r = record("/p/" + name + ".jpg", bytes);
    r.photo.thumb = "/thumbs/" + name + ".jpg";
    r.photo.width = width;
    r.photo.height = 1;
    return r;
}

PhotoGroup similar_group(std::span<const photo::Record> records, std::vector<std::size_t> members) {
    auto g = make_group(records, std::move(members));
    EXPECT_EQ(g.kind, GroupKind::Similar);
    return g;
}

std::vector<std::vector<std::size_t>> members_of(const ScanResult& r) {
    std::vector<std::vector<std::size_t>> out;
    for (const auto& g : r.groups) out.push_back(g.indices);
    return out;
}

}  // namespace

TEST(EmbeddingReview, SplitsByDistanceToTheKeeper) {
    const float at_limit = 1.0f - kEmbeddingDistanceLimit;
    ASSERT_EQ(embedding_distance(std::vector{1.0f}, std::vector{at_limit}), kEmbeddingDistanceLimit);
    struct Case {
        const char* name;
        float other;  // the dot product of the second member with the keeper
        std::vector<std::vector<std::size_t>> groups;
    };
    for (const auto& c : {Case{"0.12 apart", 0.88f, {{0, 1}}},
                          Case{"exactly at the limit", at_limit, {{0, 1}}}, Case{"0.14 apart", 0.86f, {}}}) {
        const std::vector records{member("keeper", 200), member("other", 100)};
        FakeEmbedder fake;
        fake.vectors[{"/thumbs/keeper.jpg", 0}] = {1.0f, 0.0f};
        fake.vectors[{"/thumbs/other.jpg", 0}] = {c.other, 0.0f};
        ScanResult result;
        result.groups.push_back(similar_group(records, {0, 1}));
        EmbeddingMap embeddings;
        pelvor::testing::RecordingEmitter events;
        review_groups(fake, embeddings, records, result, events);
        EXPECT_EQ(members_of(result), c.groups) << c.name;
        EXPECT_EQ(embeddings.size(), 2u) << c.name;
    }
}

TEST(EmbeddingReview, TheRestFormsItsOwnGroupAndExactGroupsStay) {
    // A is the keeper; B and C are far from A but close to each other. D and E are exact copies
    // whose pictures are far apart.
    auto a = member("a", 300, 10), b = member("b", 200, 20), c = member("c", 100, 30);
    auto d = member("d", 100, 5000), e = member("e", 100, 5000);
    d.sha = e.sha = "same";
    const std::vector records{a, b, c, d, e};
    FakeEmbedder fake;
    fake.vectors[{"/thumbs/a.jpg", 0}] = {1.0f, 0.0f};
    fake.vectors[{"/thumbs/b.jpg", 0}] = {0.0f, 1.0f};
    fake.vectors[{"/thumbs/c.jpg", 0}] = {0.0f, 0.95f};
    fake.vectors[{"/thumbs/d.jpg", 0}] = {1.0f, 0.0f};
    fake.vectors[{"/thumbs/e.jpg", 0}] = {-1.0f, 0.0f};
    ScanResult result;
    result.groups.push_back(similar_group(records, {0, 1, 2}));
    result.groups.push_back(make_group(records, {3, 4}));
    EmbeddingMap embeddings;
    pelvor::testing::RecordingEmitter events;
    review_groups(fake, embeddings, records, result, events);
    ASSERT_EQ(members_of(result), (std::vector<std::vector<std::size_t>>{{3, 4}, {1, 2}}));
    EXPECT_EQ(result.groups[1].suggested, 0u);  // B, the larger of the two
    EXPECT_EQ(result.reclaimable_bytes, 5000u + 30u);
    EXPECT_FALSE(embeddings.contains("/p/d.jpg"));  // exact groups are never embedded
}

TEST(EmbeddingReview, MembersWithoutEmbeddingsStay) {
    const std::vector records{member("keeper", 300), member("broken", 200), member("far", 100)};
    FakeEmbedder fake;
    fake.vectors[{"/thumbs/keeper.jpg", 0}] = {1.0f, 0.0f};
    fake.vectors[{"/thumbs/far.jpg", 0}] = {0.0f, 1.0f};
    ScanResult result;
    result.groups.push_back(similar_group(records, {0, 1, 2}));
    EmbeddingMap embeddings;
    pelvor::testing::RecordingEmitter events;
    review_groups(fake, embeddings, records, result, events);
    EXPECT_EQ(members_of(result), (std::vector<std::vector<std::size_t>>{{0, 1}}));
    EXPECT_FALSE(embeddings.contains("/p/broken.jpg"));

    // Without the keeper's embedding the group stands as it is.
    FakeEmbedder no_keeper;
    no_keeper.vectors[{"/thumbs/broken.jpg", 0}] = {1.0f, 0.0f};
    no_keeper.vectors[{"/thumbs/far.jpg", 0}] = {0.0f, 1.0f};
    ScanResult again;
    again.groups.push_back(similar_group(records, {0, 1, 2}));
    EmbeddingMap fresh;
    review_groups(no_keeper, fresh, records, again, events);
    EXPECT_EQ(members_of(again), (std::vector<std::vector<std::size_t>>{{0, 1, 2}}));
}

TEST(EmbeddingReview, ATurnedMemberIsComparedTurned) {
    const u128 h = hash128(0x1234, 0x5678);
    auto keeper = member("keeper", 300);
    keeper.phash = h;
    auto turned = member("turned", 100);
    turned.phash = ~h;
    turned.turned = std::array<u128, 3>{~h, h ^ 1, ~h};  // a half turn brings it nearest the keeper
    const std::vector records{keeper, turned};
    FakeEmbedder fake;
    fake.vectors[{"/thumbs/keeper.jpg", 0}] = {1.0f, 0.0f};
    fake.vectors[{"/thumbs/turned.jpg", 0}] = {0.0f, 1.0f};  // upright it looks nothing alike
    fake.vectors[{"/thumbs/turned.jpg", 2}] = {0.99f, 0.0f};
    ScanResult result;
    result.groups.push_back(similar_group(records, {0, 1}));
    EmbeddingMap embeddings;
    pelvor::testing::RecordingEmitter events;
    review_groups(fake, embeddings, records, result, events);
    EXPECT_EQ(members_of(result), (std::vector<std::vector<std::size_t>>{{0, 1}}));
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(),
                         std::pair<std::string, unsigned>{"/thumbs/turned.jpg", 2}),
              1);
    EXPECT_EQ(embeddings.size(), 2u);  // turned embeddings are never kept
}

TEST(EmbeddingReview, ProgressAndTheEmbeddingCache) {
    std::vector<photo::Record> records;
    FakeEmbedder fake;
    ScanResult result;
    for (std::size_t g = 0; g < 125; ++g) {
        const auto a = "a" + std::to_string(g), b = "b" + std::to_string(g);
        records.push_back(member(a, 200));
        records.push_back(member(b, 100));
        fake.vectors[{"/thumbs/" + a + ".jpg", 0}] = {1.0f, 0.0f};
        fake.vectors[{"/thumbs/" + b + ".jpg", 0}] = {0.0f, 1.0f};
        result.groups.push_back(similar_group(records, {2 * g, 2 * g + 1}));
    }
    const auto second = result;
    EmbeddingMap embeddings;
    pelvor::testing::RecordingEmitter events;
    review_groups(fake, embeddings, records, result, events);
    EXPECT_TRUE(result.groups.empty());
    EXPECT_EQ(result.reclaimable_bytes, 0u);
    std::vector<std::uint64_t> counted;
    for (const auto& [name, payload] : events.events) {
        EXPECT_EQ(name, "scan-progress");
        EXPECT_EQ(payload["phase"], 3);
        EXPECT_EQ(payload["total"], 250);
        const auto done = payload["done"].get<std::uint64_t>();
        if (done % 100 == 0 || done == 250) counted.push_back(done);
    }
    std::ranges::sort(counted);
    EXPECT_EQ(counted, (std::vector<std::uint64_t>{100, 200, 250}));

    // The next review finds every embedding in the cache: nothing computed, no event, same split.
    events.events.clear();
    fake.calls.clear();
    auto again = second;
    review_groups(fake, embeddings, records, again, events);
    EXPECT_TRUE(events.events.empty());
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(again.groups.empty());
}

TEST(EmbeddingReview, KeptEmbeddingsAreTakenWithoutComputingOrProgress) {
    const std::vector records{member("keeper", 300), member("near", 200), member("far", 100)};
    FakeEmbedder fake;
    fake.kept_ones[{"/thumbs/keeper.jpg", 0}] = {1.0f, 0.0f};
    fake.kept_ones[{"/thumbs/near.jpg", 0}] = {0.95f, 0.0f};
    fake.vectors[{"/thumbs/far.jpg", 0}] = {0.0f, 1.0f};
    ScanResult result;
    result.groups.push_back(similar_group(records, {0, 1, 2}));
    EmbeddingMap embeddings;
    pelvor::testing::RecordingEmitter events;
    review_groups(fake, embeddings, records, result, events);
    EXPECT_EQ(members_of(result), (std::vector<std::vector<std::size_t>>{{0, 1}}));
    EXPECT_EQ(fake.calls, (std::vector<std::pair<std::string, unsigned>>{{"/thumbs/far.jpg", 0}}));
    ASSERT_FALSE(events.events.empty());
    for (const auto& [name, payload] : events.events)
        EXPECT_EQ(payload["total"], 1);  // only what was computed
    EXPECT_EQ(embeddings.size(), 3u);
}

TEST(EmbeddingReview, TheFastLimitTestAgreesWithTheOrderedSum) {
    // Unit vectors of the model's length in pairs placed on, just inside and just outside the
    // limit, where the two ways of summing round differently; then odd inputs.
    std::mt19937 rng(7);
    std::normal_distribution<float> normal;
    const auto unit = [&](std::size_t n) {
        std::vector<float> v(n);
        float sum = 0.0f;
        for (auto& x : v) {
            x = normal(rng);
            sum += x * x;
        }
        for (auto& x : v) x /= std::sqrt(sum);
        return v;
    };
    std::size_t straddled = 0;
    for (int k = 0; k < 200; ++k) {
        const auto a = unit(1000);
        auto b = unit(1000);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = 0.87f * a[i] + 0.49f * b[i];
        // Move b's value at a's largest value until the ordered sum sits on the limit, then walk
        // across it in steps of about one unit in the last place of the distance.
        const auto big = static_cast<std::size_t>(
            std::ranges::max_element(a, {}, [](float x) { return std::fabs(x); }) - a.begin());
        b[big] += (embedding_distance(a, b) - kEmbeddingDistanceLimit) / a[big];
        const float step = 0x1p-26f / std::fabs(a[big]);
        bool inside = false, outside = false;
        for (int n = -12; n <= 12; ++n) {
            auto c = b;
            c[big] += static_cast<float>(n) * step;
            const bool stays = embedding_distance(a, c) <= kEmbeddingDistanceLimit;
            EXPECT_EQ(within_embedding_limit(a, c), stays);
            (stays ? inside : outside) = true;
        }
        straddled += inside && outside;
    }
    EXPECT_GT(straddled, 100u);  // the walks did cross the limit
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<std::vector<float>, std::vector<float>>> odd = {
        {{1.0f, 0.0f}, {1.0f - kEmbeddingDistanceLimit, 0.0f}},  // exactly at the limit
        {{0.0f, 0.0f}, {0.0f, 0.0f}},                            // zero vectors: distance 1
        {{1.0f, nan}, {1.0f, 0.0f}},                             // NaN leaves
        {{1e30f, 0.0f}, {1e30f, 0.0f}},                          // float overflow
        {{inf, 1.0f}, {0.0f, 1.0f}},
        {{1.0f, 0.5f, 0.25f}, {1.0f}},  // the shorter length counts
        {{}, {1.0f}},
    };
    for (const auto& [a, b] : odd)
        EXPECT_EQ(within_embedding_limit(a, b), embedding_distance(a, b) <= kEmbeddingDistanceLimit);
}
