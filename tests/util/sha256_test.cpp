/*
 * Checks digests of the empty input and of abc against known values, and that input fed in pieces
 * gives the same digest as one call.
 */
#include "util/sha256.hpp"

#include <gtest/gtest.h>

using pelvor::util::sha256;
using pelvor::util::to_hex;

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(to_hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(to_hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, IncrementalEqualsOneShot) {
    pelvor::util::Sha256 h;
    h.update(std::span(reinterpret_cast<const std::uint8_t*>("ab"), 2));
    h.update(std::span(reinterpret_cast<const std::uint8_t*>("c"), 1));
    EXPECT_EQ(h.finish(), sha256("abc"));
}
