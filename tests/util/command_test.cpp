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
