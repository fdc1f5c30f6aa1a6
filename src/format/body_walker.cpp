/*
 * Runs a state machine over the plaintext body, which may arrive in pieces of any size. An 8-byte
 * little-endian length must equal the manifest length given up front; the manifest bytes follow,
 * then an 8-byte length and the bytes for each blob. Manifest and blob bytes go to the listener as
 * they pass. The first layout problem sets the phase to Done and is kept for problem().
 */
#include "format/body_walker.hpp"

#include <algorithm>

#include "format/container_error.hpp"

namespace pelvor::format {

BodyWalker::BodyWalker(std::uint64_t body_len, std::uint64_t manifest_len, std::uint32_t blob_count,
                       Listener& listener)
    : body_len_(body_len), manifest_len_(manifest_len), blob_count_(blob_count), listener_(listener) {}

// Returns true because a layout problem is not a listener's stop; the loop in feed() ends because
// the phase is Done.
bool BodyWalker::fail(const char* p) {
    problem_ = p;
    phase_ = Phase::Done;
    return true;
}

bool BodyWalker::next_blob_or_end() {
    if (blob_ == blob_count_) {
        // With body length 21, a manifest of 3 and one blob of 2, the walk ends at offset 8+3+8+2
        // = 21. Ending at any smaller offset is trailing data.
        if (offset_ != body_len_) return fail(problem::kTrailingData);
        phase_ = Phase::Done;
        return true;
    }
    // The next length field needs all 8 of its bytes inside the body.
    if (offset_ + 8 > body_len_) return fail(problem::kTruncatedLength);
    phase_ = Phase::BlobLength;
    length_fill_ = 0;
    return true;
}

bool BodyWalker::feed(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty() && phase_ != Phase::Done) {
        switch (phase_) {
            case Phase::ManifestLength:
            case Phase::BlobLength: {
                const std::size_t take = std::min<std::size_t>(bytes.size(), 8 - length_fill_);
                std::copy_n(bytes.begin(), take, length_ + length_fill_);
                length_fill_ += static_cast<int>(take);
                bytes = bytes.subspan(take);
                if (length_fill_ < 8) break;
                std::uint64_t value = 0;
                // Little-endian: length_[0] is the lowest byte.
                for (int i = 7; i >= 0; --i) value = (value << 8) | length_[i];
                if (phase_ == Phase::ManifestLength) {
                    if (value != manifest_len_) {
                        manifest_length_wrong_ = true;
                        fail(problem::kManifestLength);
                        break;
                    }
                    // offset_ does not move while length bytes are collected, so it is set here to
                    // just past the 8-byte field.
                    offset_ = 8;
                    remaining_ = manifest_len_;
                    phase_ = Phase::Manifest;
                    if (remaining_ == 0) {
                        phase_ = Phase::BlobLength;  // not reached: headers declare at least one byte
                        next_blob_or_end();
                    }
                    break;
                }
                // Keeps offset_ + 8 + value in the next test from wrapping past 2^64.
                if (value > UINT64_MAX - (offset_ + 8)) {
                    fail(problem::kOffsetOverflow);
                    break;
                }
                if (offset_ + 8 + value > body_len_) {
                    fail(problem::kPastEnd);
                    break;
                }
                offset_ += 8;
                remaining_ = value;
                phase_ = Phase::Blob;
                if (!listener_.blob_begin(blob_, value)) return false;
                // An empty blob gets blob_begin and blob_end with no blob_bytes call between them.
                if (remaining_ == 0) {
                    if (!listener_.blob_end()) return false;
                    ++blob_;
                    next_blob_or_end();
                }
                break;
            }
            case Phase::Manifest:
            case Phase::Blob: {
                const std::size_t take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), remaining_));
                const auto piece = bytes.first(take);
                const bool go_on =
                    phase_ == Phase::Manifest ? listener_.manifest_bytes(piece) : listener_.blob_bytes(piece);
                // A stop leaves remaining_, offset_ and the phase as they were before this piece.
                if (!go_on) return false;
                bytes = bytes.subspan(take);
                remaining_ -= take;
                offset_ += take;
                if (remaining_ != 0) break;
                if (phase_ == Phase::Blob) {
                    if (!listener_.blob_end()) return false;
                    ++blob_;
                }
                next_blob_or_end();
                break;
            }
            case Phase::Done:
                break;
        }
    }
    return true;
}

}  // namespace pelvor::format
