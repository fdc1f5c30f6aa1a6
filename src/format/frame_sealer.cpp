/*
 * Derives a 32-byte key from a password with Argon2id, then seals or opens a body as a series of
 * XChaCha20-Poly1305 frames. A FrameSealer keeps its own copy of the key and of the
 * associated-data prefix, and steps a counter after each frame, so frames must be opened in the
 * order they were sealed, the final one through the last-frame call. Once the last frame is
 * handled or an open fails, finish wipes the key and frees the prefix, and later calls are
 * refused. Keys are also wiped when dropped, when moved from, or when derivation fails.
 */
#include "format/frame_sealer.hpp"

#include <argon2.h>
#include <sodium.h>

#include <cstring>
#include <stdexcept>

#include "util/secret.hpp"

namespace pelvor::format {

namespace {

void need_sodium() {
    // sodium_init is safe to call from several threads and more than once.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

}  // namespace

// The source's bytes are zeroed after the copy, so only one object holds the key.
Key::Key(Key&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }

Key& Key::operator=(Key&& other) noexcept {
    if (this != &other) {
        bytes_ = other.bytes_;
        other.wipe();
    }
    return *this;
}

void Key::wipe() { util::secure_wipe(bytes_.data(), bytes_.size()); }

std::expected<Key, ContainerError> derive_key(std::string_view password, const KdfParams& params) {
    Key key;
    // argon2 takes the password length as 32 bits, so a longer password is refused rather than cut
    // short.
    if (password.size() >= (std::uint64_t{1} << 32))
        return std::unexpected(ContainerError::malformed_header(problem::kKdfFailed));
    argon2_context ctx{};
    ctx.out = key.bytes().data();
    ctx.outlen = static_cast<std::uint32_t>(key.bytes().size());
    // argon2 takes a non-const pointer but only reads the password (no clear flag is set).
    ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
    ctx.pwdlen = static_cast<std::uint32_t>(password.size());
    // Copied because argon2_context takes a non-const salt pointer.
    std::array<std::uint8_t, 16> salt = params.salt;
    ctx.salt = salt.data();
    ctx.saltlen = static_cast<std::uint32_t>(salt.size());
    ctx.t_cost = params.t;
    ctx.m_cost = params.m_kib;
    ctx.lanes = params.p;
    // One thread keeps the work on the calling thread, while lanes still come from the header's
    // parallelism.
    ctx.threads = 1;
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    if (argon2_ctx(&ctx, Argon2_id) != ARGON2_OK) {
        key.wipe();
        return std::unexpected(ContainerError::malformed_header(problem::kKdfFailed));
    }
    return key;
}

FrameSealer::FrameSealer(const Key& key, const std::array<std::uint8_t, 19>& nonce_prefix,
                         std::span<const std::uint8_t> prefix)
    : nonce_prefix_(nonce_prefix), prefix_(prefix.begin(), prefix.end()) {
    need_sodium();
    key_.bytes() = key.bytes();
}

FrameSealer::FrameSealer(FrameSealer&& other) noexcept
    : key_(std::move(other.key_)),
      nonce_prefix_(other.nonce_prefix_),
      prefix_(std::move(other.prefix_)),
      counter_(other.counter_),
      done_(other.done_) {
    // The moved-from sealer is marked done so that it refuses any further frame; Key's move has
    // already wiped its key.
    other.done_ = true;
}

FrameSealer::~FrameSealer() { finish(); }

void FrameSealer::finish() {
    key_.wipe();
    done_ = true;
    // shrink_to_fit releases the prefix's storage as well as emptying it.
    prefix_.clear();
    prefix_.shrink_to_fit();
}

std::array<std::uint8_t, 24> FrameSealer::nonce(bool last) const {
    std::array<std::uint8_t, 24> n{};
    std::memcpy(n.data(), nonce_prefix_.data(), nonce_prefix_.size());
    // Example: counter 258 sets bytes 19 to 22 to 00 00 01 02. Byte 23 is 1 only for the last
    // frame, so a frame sealed as non-last fails to open as last, and the reverse.
    n[19] = static_cast<std::uint8_t>(counter_ >> 24);
    n[20] = static_cast<std::uint8_t>(counter_ >> 16);
    n[21] = static_cast<std::uint8_t>(counter_ >> 8);
    n[22] = static_cast<std::uint8_t>(counter_);
    n[23] = last ? 1 : 0;
    return n;
}

void FrameSealer::seal(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out, bool last) {
    // Misuse here is a programming error, so it throws instead of returning a ContainerError.
    if (done_ || out.size() != plain.size() + kTagSize) throw std::logic_error("frame sealed out of order");
    const auto n = nonce(last);
    unsigned long long mac_len = 0;
    // Detached mode writes the ciphertext over the first plain.size() bytes of out and the 16-byte
    // tag after it, and binds the whole file prefix as associated data.
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(
        out.data(), out.data() + plain.size(), &mac_len, plain.data(), plain.size(), prefix_.data(),
        prefix_.size(), nullptr, n.data(), key_.bytes().data());
    // After the last frame the sealer is finished, so any further seal throws.
    if (last)
        finish();
    else
        ++counter_;
}

std::expected<void, ContainerError> FrameSealer::open(std::span<const std::uint8_t> sealed,
                                                      std::span<std::uint8_t> out, bool last) {
    // A size that does not match gives wrong_password, the same result as a tag that fails.
    if (done_ || sealed.size() < kTagSize || out.size() != sealed.size() - kTagSize)
        return std::unexpected(ContainerError::wrong_password());
    const auto n = nonce(last);
    const std::size_t plain = sealed.size() - kTagSize;
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
        out.data(), nullptr, sealed.data(), plain, sealed.data() + plain, prefix_.data(), prefix_.size(),
        n.data(), key_.bytes().data());
    // A non-zero rc means the tag did not match this key, nonce and prefix.
    if (rc != 0) {
        // Nothing of a frame that fails is kept, and the sealer is not used again.
        util::secure_wipe(out.data(), out.size());
        finish();
        return std::unexpected(ContainerError::wrong_password());
    }
    // The counter moves on only after a frame checks out, so the next open uses the following
    // frame's nonce.
    if (last)
        finish();
    else
        ++counter_;
    return {};
}

void FrameSealer::seal_next_frame(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out) {
    seal(plain, out, false);
}
void FrameSealer::seal_last_frame(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out) {
    seal(plain, out, true);
}
std::expected<void, ContainerError> FrameSealer::open_next_frame(std::span<const std::uint8_t> sealed,
                                                                 std::span<std::uint8_t> out) {
    return open(sealed, out, false);
}
std::expected<void, ContainerError> FrameSealer::open_last_frame(std::span<const std::uint8_t> sealed,
                                                                 std::span<std::uint8_t> out) {
    return open(sealed, out, true);
}

std::vector<std::uint8_t> FrameSealer::seal_next_frame(std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> out(plain.size() + kTagSize);
    seal(plain, out, false);
    return out;
}

std::vector<std::uint8_t> FrameSealer::seal_last_frame(std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> out(plain.size() + kTagSize);
    seal(plain, out, true);
    return out;
}

}  // namespace pelvor::format
