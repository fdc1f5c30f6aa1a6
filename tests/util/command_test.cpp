#include "util/command.hpp"

#include <gtest/gtest.h>

using pelvor::dump_json;
using pelvor::json;
using pelvor::raw_json;

TEST(AnswerText, KeysKeepTheirOrderAndRawTextIsCopiedAsItIs) {
    json answer = {{"photos", raw_json(R"([{"path":"/a","blur":1e+17}])")},
                   {"groups", json::array()},
                   {"reclaimable_bytes", 5}};
    EXPECT_EQ(dump_json(answer),
              R"({"photos":[{"path":"/a","blur":1e+17}],"groups":[],"reclaimable_bytes":5})");
    EXPECT_EQ(dump_json(json{{"z", 1}, {"a", "\xff"}}), "{\"z\":1,\"a\":\"\xEF\xBF\xBD\"}");
}

TEST(Requests, NestingIsCountedOutsideStringsAndRefusedPastTheLimit) {
    const auto nested = [](std::size_t depth, const std::string& inner) {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    EXPECT_TRUE(pelvor::parse_request(nested(512, "")));
    EXPECT_EQ(pelvor::parse_request(nested(513, "")).error(), pelvor::kRequestTooDeep);
    EXPECT_EQ(pelvor::parse_request(std::string(100000, '{')).error(), pelvor::kRequestTooDeep);
    // Brackets inside strings, escaped quotes included, do not nest.
    const auto in_string = pelvor::parse_request(nested(512, R"("\"[[[[{{{{\\")"));
    ASSERT_TRUE(in_string);
    EXPECT_FALSE(in_string->is_discarded());
    EXPECT_TRUE(pelvor::parse_request("not json")->is_discarded());
}

TEST(AnswerBuffer, AnAnswerSentIsWrittenAgainInTheSameMemory) {
    constexpr std::size_t kLarge = 1 << 20;
    auto first = pelvor::answer_buffer(kLarge);
    ASSERT_GE(first.capacity(), kLarge);
    first.assign(kLarge, 'x');
    const auto* memory = first.data();
    json sent = raw_json(std::move(first));
    pelvor::recycle_raw_text(sent);
    EXPECT_EQ(pelvor::raw_text(sent)->size(), 0u);

    // A smaller buffer given back does not displace the larger one.
    json small = raw_json(std::string(100, 'y'));
    pelvor::recycle_raw_text(small);
    json number = 5;
    pelvor::recycle_raw_text(number);
    EXPECT_EQ(number, 5);

    // An answer far smaller than the kept memory gets its own and leaves it for a large one.
    auto little = pelvor::answer_buffer(1000);
    EXPECT_NE(little.data(), memory);
    auto again = pelvor::answer_buffer(kLarge - 4096);
    EXPECT_EQ(again.data(), memory);
    EXPECT_TRUE(again.empty());
    // Taken, it is no longer kept.
    EXPECT_NE(pelvor::answer_buffer(kLarge).data(), memory);
}
