#include <gtest/gtest.h>

#include "util/command.hpp"

using pelvor::dump_json;
using pelvor::json;
using pelvor::raw_json;

TEST(AnswerText, KeysKeepTheirOrderAndRawTextIsCopiedAsItIs) {
    json answer = {{"photos", raw_json(R"([{"path":"/a","blur":1e+17}])")}, {"groups", json::array()},
                   {"reclaimable_bytes", 5}};
    EXPECT_EQ(dump_json(answer), R"({"photos":[{"path":"/a","blur":1e+17}],"groups":[],"reclaimable_bytes":5})");
    EXPECT_EQ(dump_json(json{{"z", 1}, {"a", "\xff"}}), "{\"z\":1,\"a\":\"\xEF\xBF\xBD\"}");
}
