// Brute-force nearest-hash searches over packed photo hashes: the two quadratic steps of the
// grouping (the greedy similar pass and the turned-shot search) spend their time here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "photo/record.hpp"

namespace pelvor::grouping {

inline constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);

// Hashes as two word arrays, so a search streams through them with wide loads.
struct PackedHashes {
    std::vector<std::uint64_t> lo, hi;
    void push(u128 h) {
        lo.push_back(static_cast<std::uint64_t>(h));
        hi.push_back(static_cast<std::uint64_t>(h >> 64));
    }
    u128 at(std::size_t p) const { return u128{hi[p]} << 64 | lo[p]; }
    std::size_t size() const { return lo.size(); }
};

// A batch of queries, each of `variants` hashes (query q's variant v at q * variants + v) and
// the one candidate position it must not match (its own, or kNoMatch).
struct HashQueries {
    const std::uint64_t* lo;
    const std::uint64_t* hi;
    const std::size_t* exclude;  // may be null: nothing excluded
    std::size_t count;
    unsigned variants;
};

// For every query, the first candidate position in [begin, end) within `threshold` bits of any of
// its variants, or kNoMatch. Results go to first[0 .. queries.count).
void find_first_within(const HashQueries& queries, const PackedHashes& candidates, std::size_t begin,
                       std::size_t end, std::uint32_t threshold, std::size_t* first);

// The greedy leader pass over hashes in order: hash p joins the first earlier leader within
// `threshold` (distance measured to the leader only); a hash that joins none leads. Answers, for
// every position, the position of its leader (its own when it leads). Runs on the TBB pool; the
// answer is that of the plain sequential pass.
std::vector<std::size_t> greedy_leaders(const PackedHashes& hashes, std::uint32_t threshold);

// The same pass over `now`, worked out from its outcome over `old` (`old_leader_of`, as
// greedy_leaders answers it) when `now` is `old` with a few hashes taken out and a few put in, as
// after a move to the trash or its undo. `new_of_old` and `old_of_new` pair the positions that
// hold the same hash, in the same order (kNoMatch: taken out / put in). Only the hashes whose
// leader can have changed are searched again; the answer is greedy_leaders(now, threshold).
std::vector<std::size_t> update_greedy_leaders(const PackedHashes& old,
                                               std::span<const std::size_t> old_leader_of,
                                               const PackedHashes& now,
                                               std::span<const std::size_t> new_of_old,
                                               std::span<const std::size_t> old_of_new,
                                               std::uint32_t threshold);

}  // namespace pelvor::grouping
