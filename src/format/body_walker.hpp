// Follows the plaintext body's layout as its bytes stream past: the manifest's length and
// bytes, then each blob's length and bytes. Checks every declared length against the body's
// known size before it is trusted.
#pragma once

#include <cstdint>
#include <span>

namespace pelvor::format {

class BodyWalker {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual bool manifest_bytes(std::span<const std::uint8_t>) { return true; }
        virtual bool blob_begin(std::uint32_t /*index*/, std::uint64_t /*size*/) { return true; }
        virtual bool blob_bytes(std::span<const std::uint8_t>) { return true; }
        virtual bool blob_end() { return true; }
    };

    BodyWalker(std::uint64_t body_len, std::uint64_t manifest_len, std::uint32_t blob_count,
               Listener& listener);

    // Takes the next bytes of the body. Returns false only when the listener asked to stop.
    bool feed(std::span<const std::uint8_t> bytes);

    // The first layout problem met, or nullptr. A length mismatch of the manifest is told apart
    // because it is reported before the manifest is looked at; the others after.
    const char* problem() const { return problem_; }
    bool manifest_length_wrong() const { return manifest_length_wrong_; }
    bool manifest_complete() const { return phase_ > Phase::Manifest; }

private:
    enum class Phase : std::uint8_t { ManifestLength, Manifest, BlobLength, Blob, Done };

    bool fail(const char* p);
    // At offset_ with the next blob's length due, or the end.
    bool next_blob_or_end();

    std::uint64_t body_len_;
    std::uint64_t manifest_len_;
    std::uint32_t blob_count_;
    Listener& listener_;

    Phase phase_ = Phase::ManifestLength;
    std::uint64_t offset_ = 0;     // where the field being read begins
    std::uint64_t remaining_ = 0;  // bytes left of the manifest or blob being read
    std::uint8_t length_[8] = {};
    int length_fill_ = 0;
    std::uint32_t blob_ = 0;
    const char* problem_ = nullptr;
    bool manifest_length_wrong_ = false;
};

}  // namespace pelvor::format
