/*
 * Tests framed authenticated encryption and key derivation. FrameSealer seals a body in
 * fixed-length frames whose nonce counts the frame and marks the last one, and its authentication
 * also covers a prefix, so a frame opens only with the same key, prefix, position and last-ness.
 * derive_key is checked to depend on password, salt and lanes, and to match Argon2id called
 * directly with the same costs. Key is checked to zero itself when moved from.
 */
#include <argon2.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace pelvor::format {
namespace {

using test::Bytes;
using test::hex;

// A key of identical bytes, so tests pick distinct keys by fill value alone.
Key test_key(std::uint8_t fill) {
    Key k;
    k.bytes().fill(fill);
    return k;
}

const std::array<std::uint8_t, 19> kNoncePrefix = {1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
                                                   11, 12, 13, 14, 15, 16, 17, 18, 19};
const Bytes kPrefix = test::text_bytes("the prefix of the file");

// Cuts a body into frames of `frame_len` the way the writer does; gives each sealed size and
// the last five bytes of its nonce.
std::vector<std::pair<std::size_t, Bytes>> frame_layout(std::size_t body_len, std::size_t frame_len) {
    // A fresh sealer per layout, so the frame count in the nonce starts from zero.
    FrameSealer sealer(test_key(1), kNoncePrefix, kPrefix);
    std::vector<std::pair<std::size_t, Bytes>> out;
    const Bytes body(body_len, 0x5A);
    for (std::size_t at = 0; at < body_len; at += frame_len) {
        const std::size_t n = std::min(frame_len, body_len - at);
        const bool last = at + n == body_len;
        // Read before the seal call advances the sealer, so this is the nonce this frame is sealed
        // under.
        const auto nonce = sealer.nonce(last);
        const std::span<const std::uint8_t> piece(body.data() + at, n);
        const Bytes sealed = last ? sealer.seal_last_frame(piece) : sealer.seal_next_frame(piece);
        // Keeps only the nonce's last five bytes; in the expected values four of them count frames
        // and the fifth is 1 only on the last frame.
        out.emplace_back(sealed.size(), Bytes(nonce.end() - 5, nonce.end()));
    }
    return out;
}

TEST(FramesTest, SizesAndNonceTailsFollowTheLayout) {
    const std::size_t mib = 1048576;
    using Layout = std::vector<std::pair<std::size_t, Bytes>>;
    // 2.5 MiB in 1 MiB frames gives two full frames and a half, each 16 bytes larger once sealed
    // (1048576 + 16 = 1048592, 524288 + 16 = 524304). The count runs 0, 1, 2, and only the third
    // frame carries the last mark.
    EXPECT_EQ(frame_layout(mib * 5 / 2, mib), (Layout{{1048592, hex("00 00 00 00 00")},
                                                      {1048592, hex("00 00 00 01 00")},
                                                      {524304, hex("00 00 00 02 01")}}));
    // A body shorter than a frame is one frame that is both first and last: count 0, mark 1, and 9
    // + 16 = 25 sealed bytes.
    EXPECT_EQ(frame_layout(9, mib), (Layout{{25, hex("00 00 00 00 01")}}));
    // An exact multiple of the frame length leaves no empty trailing frame; the single full frame
    // carries the last mark.
    EXPECT_EQ(frame_layout(mib, mib), (Layout{{1048592, hex("00 00 00 00 01")}}));
    // One byte over the frame length makes a 17-byte (1 + 16) last frame at count 1.
    EXPECT_EQ(frame_layout(mib + 1, mib),
              (Layout{{1048592, hex("00 00 00 00 00")}, {17, hex("00 00 00 01 01")}}));
}

TEST(FramesTest, FramesOpenOnlyInTheirPlaceWithTheirPrefix) {
    const Bytes a(100, 1), b(50, 2);
    Bytes frame0, frame1;
    {
        FrameSealer s(test_key(7), kNoncePrefix, kPrefix);
        frame0 = s.seal_next_frame(a);
        frame1 = s.seal_last_frame(b);
    }
    auto open = [&](const Bytes& f0, const Bytes& f1, const Bytes& prefix, std::uint8_t key,
                    bool swap_last = false) {
        FrameSealer s(test_key(key), kNoncePrefix, prefix);
        // Output buffers are the sealed size minus the 16-byte tag.
        Bytes out0(f0.size() - 16), out1(f1.size() - 16);
        auto r0 = swap_last ? s.open_last_frame(f0, out0) : s.open_next_frame(f0, out0);
        if (!r0) return false;
        auto r1 = s.open_last_frame(f1, out1);
        return r1.has_value() && out0 == a && out1 == b;
    };
    EXPECT_TRUE(open(frame0, frame1, kPrefix, 7));
    EXPECT_FALSE(open(frame0, frame1, kPrefix, 8));                                     // another key
    EXPECT_FALSE(open(frame1, frame0, kPrefix, 7));                                     // reordered
    EXPECT_FALSE(open(frame0, frame1, test::text_bytes("the prefix of the filE"), 7));  // prefix changed
    EXPECT_FALSE(open(frame0, frame1, kPrefix, 7, true));  // a non-last frame opened as last
    Bytes cut = frame1;
    cut.pop_back();
    // Dropping one byte of the last frame breaks its tag, so truncation is caught.
    EXPECT_FALSE(open(frame0, cut, kPrefix, 7));
    // The last frame is refused where a non-last one is expected.
    FrameSealer s(test_key(7), kNoncePrefix, kPrefix);
    Bytes out(frame0.size() - 16);
    ASSERT_TRUE(s.open_next_frame(frame0, out));
    Bytes out1(frame1.size() - 16);
    // A frame that will not open is reported as wrong_password, the same error a wrong key gives,
    // so tampering and a bad key share one message.
    EXPECT_EQ(s.open_next_frame(frame1, out1).error(), ContainerError::wrong_password());
}

TEST(FramesTest, KeyDerivationDependsOnPasswordAndSalt) {
    KdfParams p{1, 8192, 1, 1, {}, {}};
    const auto empty = derive_key("", p);
    const auto again = derive_key("", p);
    const auto other = derive_key("x", p);
    ASSERT_TRUE(empty && again && other);
    EXPECT_EQ(empty->bytes(), again->bytes());
    EXPECT_NE(empty->bytes(), other->bytes());
    // Changing one salt byte changes the key, showing the salt reaches the derivation.
    p.salt[0] = 1;
    EXPECT_NE(derive_key("", p)->bytes(), empty->bytes());
    p.p = 2;  // lanes are part of the derivation
    EXPECT_NE(derive_key("", p)->bytes(), empty->bytes());
}

TEST(FramesTest, KeyDerivationIsArgon2idWithTheHeadersCosts) {
    // The library's one-call form with the same costs: catches swapped or dropped parameters.
    KdfParams p{1, 8200, 2, 3, {}, {}};
    for (std::size_t i = 0; i < p.salt.size(); ++i) p.salt[i] = static_cast<std::uint8_t>(i * 7);
    std::array<std::uint8_t, 32> expected{};
    // argon2id_hash_raw takes time, memory, then parallelism, so this is t=2, m=8200 KiB, p=3,
    // matching p's fields after the algorithm number. Giving each cost a different value means a
    // swap changes the output.
    ASSERT_EQ(
        argon2id_hash_raw(2, 8200, 3, "correct horse", 13, p.salt.data(), p.salt.size(), expected.data(), 32),
        ARGON2_OK);
    const auto key = derive_key("correct horse", p);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->bytes(), expected);
}

TEST(FramesTest, MovedFromKeysAreWiped) {
    Key a = test_key(9);
    Key b = std::move(a);
    // After the move, the source holds all zeros rather than a copy of the key.
    EXPECT_EQ(a.bytes(), (std::array<std::uint8_t, 32>{}));
    EXPECT_EQ(b.bytes()[0], 9);
}

}  // namespace
}  // namespace pelvor::format
