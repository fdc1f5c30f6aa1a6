#include "photo/picture_budget.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace pelvor::photo {
namespace {

TEST(PictureBudget, ClaimsWaitForMemoryInTurnAndNeverForThemselves) {
    PictureBudget budget(100);
    EXPECT_FALSE(budget.claim(101));  // can never fit: refused at once

    auto first = budget.claim(60);
    ASSERT_TRUE(first);
    // The same thread cannot wait for what it holds itself: refused when it does not fit now.
    EXPECT_FALSE(budget.claim(50));
    EXPECT_TRUE(budget.claim(40));  // fits now; returned at once

    // Another thread waits for the memory; a later claim that would fit waits behind it, in turn.
    const auto wait_until = [&](std::size_t n) {
        while (budget.waiting() != n) std::this_thread::yield();
    };
    auto big = std::async(std::launch::async, [&] { return budget.claim(70).has_value(); });
    wait_until(1);
    auto small = std::async(std::launch::async, [&] { return budget.claim(10).has_value(); });
    wait_until(2);
    EXPECT_EQ(budget.in_use(), 60u);
    first.reset();  // the memory comes back: both are served
    EXPECT_TRUE(big.get());
    EXPECT_TRUE(small.get());
    EXPECT_EQ(budget.waiting(), 0u);
    EXPECT_EQ(budget.in_use(), 0u);
}

}  // namespace
}  // namespace pelvor::photo
