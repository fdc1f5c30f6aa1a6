// The hash search for the plain level: 64-bit words, and population counts by arithmetic, as
// processors of that level (and of the SSSE3 one) have no instruction for them.
#include <algorithm>

#include "grouping/hash_kernels.hpp"

namespace pelvor::grouping::hash_kernels {
namespace {

// Per still-pending query, the first candidate in [begin, end) that passes the cheap OR filter and
// then the exact test against all V variants.
template <unsigned V>
void scan_plain(const HashQueries& q, const PackedHashes& c, std::size_t begin, std::size_t end,
                std::uint64_t threshold, std::size_t* first) {
    Pending pending(q.count, first);
    const auto* lo = c.lo.data();
    const auto* hi = c.hi.data();
    constexpr std::size_t kStep = 512;
    // Candidates go in blocks of 512, each scanned for every pending query before the next, and
    // the loop stops once every query has its match.
    for (std::size_t base = begin; base < end && !pending.empty(); base += kStep) {
        const std::size_t stop = std::min(end, base + kStep);
        for (std::size_t a = 0; a < pending.size();) {
            const auto query = pending[a];
            // found starts at stop and falls to each match, so later variants scan only below it;
            // with V=3, a match at base+40 for variant 0 limits variant 1 to base..base+39.
            std::size_t found = stop;
            for (unsigned v = 0; v < V; ++v) {
                const auto qlo = q.lo[query * V + v], qhi = q.hi[query * V + v];
                for (std::size_t k = base; k < found; ++k) {
                    // The OR never exceeds the true distance, so rejecting here loses no match.
                    if (CountArithmetic::of((qlo ^ lo[k]) | (qhi ^ hi[k])) > threshold) [[likely]]
                        continue;
                    if (matches<V, CountArithmetic>(q, query, c, k, threshold)) {
                        found = k;
                        break;
                    }
                }
            }
            // found == stop means this block held no match, and the query stays pending for the
            // next block.
            pending.settle(a, found < stop ? found : kNoMatch);
        }
    }
}

}  // namespace

void scan_plain1(const HashQueries& q, const PackedHashes& c, std::size_t begin, std::size_t end,
                 std::uint64_t threshold, std::size_t* first) {
    scan_plain<1>(q, c, begin, end, threshold, first);
}

void scan_plain3(const HashQueries& q, const PackedHashes& c, std::size_t begin, std::size_t end,
                 std::uint64_t threshold, std::size_t* first) {
    scan_plain<3>(q, c, begin, end, threshold, first);
}

}  // namespace pelvor::grouping::hash_kernels
