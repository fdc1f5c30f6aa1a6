// One group of photos as the page sees it: its members, the suggested keeper and why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "photo/record.hpp"

namespace pelvor::grouping {

enum class GroupKind : std::uint8_t { Exact, Pair, Similar };
enum class KeepReason : std::uint8_t {
    Library,
    Raw,
    Pixels,
    Sharp,
    Recent,
    Captured,
    Oldest,
    Lossless,
    Present
};

std::string_view kind_name(GroupKind kind);
std::string_view reason_name(KeepReason reason);

struct PhotoGroup {
    std::vector<std::size_t> indices;  // record positions
    std::size_t suggested = 0;         // position within `indices`
    GroupKind kind = GroupKind::Similar;
    std::uint32_t similarity = 100;    // percent
    std::optional<KeepReason> reason;  // none when the keeper wins by its place alone
    bool operator==(const PhotoGroup&) const = default;
};

// How alike the members of a group that is not exact are, in percent, from the largest distance
// between the photo hashes of two members (the earlier one's turned hashes counting too); and how
// many pairs of distinct hashes were compared to learn it.
struct Similarity {
    std::uint32_t percent = 100;
    std::uint64_t compared = 0;
};
Similarity member_similarity(std::span<const photo::Record> records, const std::vector<std::size_t>& members);

// Builds the group of `members` (at least one index, each inside `records`), in the given order.
PhotoGroup make_group(std::span<const photo::Record> records, std::vector<std::size_t> members);

// The bytes that trashing every member but the suggested one would free (missing ones free none).
std::uint64_t reclaimable_bytes(std::span<const photo::Record> records, const PhotoGroup& group);

// Largest reclaimable bytes first; equal keys keep their order.
void sort_by_reclaimable(std::span<const photo::Record> records, std::vector<PhotoGroup>& groups);

}  // namespace pelvor::grouping
