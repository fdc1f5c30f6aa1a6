// The hash search's kernels and what they share: the plain one is built in a file of its own, for
// baseline x86-64 alone; the vector ones beside the search.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "grouping/hash_search.hpp"

namespace pelvor::grouping::hash_kernels {

// Queries are searched in batches of at most this many, so each candidate block is loaded once
// for the whole batch while it sits in the cache.
inline constexpr std::size_t kBatch = 16;

// For each of q.count queries (at most kBatch), the first candidate in [begin, end) within
// `threshold` of any of its V variants, or kNoMatch, into first[0 .. q.count).
using Kernel = void (*)(const HashQueries& q, const PackedHashes& c, std::size_t begin, std::size_t end,
                        std::uint64_t threshold, std::size_t* first);

// Population counts: the processor's instruction, where the kernel's level has it, or the
// arithmetic every x86-64 processor runs (the compiler would call a library routine instead).
struct CountInstruction {
    static unsigned of(std::uint64_t x) { return static_cast<unsigned>(std::popcount(x)); }
};
struct CountArithmetic {
    static unsigned of(std::uint64_t x) {
        x = x - ((x >> 1) & 0x5555555555555555u);
        x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
        x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
        return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
    }
};

// Every search first tests popcount((a.lo ^ b.lo) | (a.hi ^ b.hi)) <= threshold: the OR is at
// most the distance, so no match is lost, and between unrelated hashes (three bits in four set)
// it almost never passes at the usual thresholds. One population count instead of two; the rare
// candidate that passes is then checked exactly, here. (Inlined into each kernel, so that it
// runs with the kernel's instructions.)
template <typename Count>
__attribute__((always_inline)) inline bool within(std::uint64_t alo, std::uint64_t ahi, std::uint64_t blo,
                                                  std::uint64_t bhi, std::uint64_t threshold) {
    return std::uint64_t{Count::of(alo ^ blo)} + Count::of(ahi ^ bhi) <= threshold;
}

// The exact test of candidate k against every variant of one query.
template <unsigned V, typename Count>
__attribute__((always_inline)) inline bool matches(const HashQueries& q, std::size_t query,
                                                   const PackedHashes& c, std::size_t k,
                                                   std::uint64_t threshold) {
    if (q.exclude && q.exclude[query] == k) return false;
    for (unsigned v = 0; v < V; ++v)
        if (within<Count>(q.lo[query * V + v], q.hi[query * V + v], c.lo[k], c.hi[k], threshold)) return true;
    return false;
}

// The queries of a batch that are still looking for their first match.
class Pending {
public:
    Pending(std::size_t count, std::size_t* first) : first_(first) {
        for (std::size_t k = 0; k < count; ++k) {
            first[k] = kNoMatch;
            list_[live_++] = k;
        }
    }
    bool empty() const { return live_ == 0; }
    std::size_t size() const { return live_; }
    std::size_t operator[](std::size_t a) const { return list_[a]; }
    // The outcome for the a-th pending query: a query that found its match is done and a then
    // names the next one; otherwise a moves on. (A loop, not a callback: a lambda would not share
    // the vector target of the kernel around it.)
    void settle(std::size_t& a, std::size_t found) {
        if (found != kNoMatch) {
            first_[list_[a]] = found;
            list_[a] = list_[--live_];
        } else {
            ++a;
        }
    }

private:
    std::size_t* first_;
    std::array<std::size_t, kBatch> list_{};
    std::size_t live_ = 0;
};

// The plain kernels, for one query variant and for three.
void scan_plain1(const HashQueries& q, const PackedHashes& c, std::size_t begin, std::size_t end,
                 std::uint64_t threshold, std::size_t* first);
void scan_plain3(const HashQueries& q, const PackedHashes& c, std::size_t begin, std::size_t end,
                 std::uint64_t threshold, std::size_t* first);

}  // namespace pelvor::grouping::hash_kernels
