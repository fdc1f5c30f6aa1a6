#include "grouping/hash_search.hpp"

#include <immintrin.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <bit>

#include "grouping/hash_distance.hpp"
#include "grouping/hash_kernels.hpp"
#include "photo/vector_units.hpp"

namespace pelvor::grouping {
namespace {

using namespace hash_kernels;

// The exact check of the candidates in [from, to) behind a vector filter that passed: the first
// that matches, or kNoMatch.
template <unsigned V>
__attribute__((target("popcnt"))) std::size_t first_exact(const HashQueries& q, std::size_t query,
                                                          const PackedHashes& c, std::size_t from,
                                                          std::size_t to, std::uint64_t threshold) {
    for (std::size_t k = from; k < to; ++k)
        if (matches<V, CountInstruction>(q, query, c, k, threshold)) return k;
    return kNoMatch;
}

template <unsigned V>
__attribute__((target("popcnt,avx512f,avx512dq,avx512vpopcntdq"))) void scan_avx512(
    const HashQueries& q, const PackedHashes& c, std::size_t begin, std::size_t end, std::uint64_t threshold,
    std::size_t* first) {
    Pending pending(q.count, first);
    const auto* lo = c.lo.data();
    const auto* hi = c.hi.data();
    const __m512i limit = _mm512_set1_epi64(static_cast<long long>(threshold));
    // 32 candidates per step: four vectors of eight low words and four of eight high words. Lanes
    // past the end load as zero; the exact check drops them.
    for (std::size_t base = begin; base < end && !pending.empty(); base += 32) {
        const std::size_t width = std::min<std::size_t>(32, end - base);
        __m512i L[4], H[4];
        for (std::size_t v = 0; v < 4; ++v) {
            const std::size_t at = v * 8;
            const std::size_t n = width > at ? std::min<std::size_t>(8, width - at) : 0;
            const auto lanes = static_cast<__mmask8>((1u << n) - 1u);
            L[v] = _mm512_maskz_loadu_epi64(lanes, lo + base + at);
            H[v] = _mm512_maskz_loadu_epi64(lanes, hi + base + at);
        }
        for (std::size_t a = 0; a < pending.size();) {
            const auto query = pending[a];
            // The smallest filter count over all variants and all 32 candidates, lane by lane.
            __m512i least = _mm512_set1_epi64(-1);
            for (unsigned var = 0; var < V; ++var) {
                const __m512i qlo = _mm512_set1_epi64(static_cast<long long>(q.lo[query * V + var]));
                const __m512i qhi = _mm512_set1_epi64(static_cast<long long>(q.hi[query * V + var]));
                for (std::size_t v = 0; v < 4; ++v) {
                    // 0xF6: a | (b ^ c), the OR of the two words' differences in one step.
                    const __m512i u = _mm512_ternarylogic_epi64(_mm512_xor_si512(L[v], qlo), H[v], qhi, 0xF6);
                    // The masked form of the minimum: the plain one trips a false compiler warning.
                    least = _mm512_mask_min_epu64(least, 0xFF, least, _mm512_popcnt_epi64(u));
                }
            }
            const bool maybe = _mm512_cmple_epu64_mask(least, limit) != 0;
            pending.settle(a, maybe ? first_exact<V>(q, query, c, base, base + width, threshold) : kNoMatch);
        }
    }
}

template <unsigned V>
__attribute__((target("popcnt,avx2"))) void scan_avx2(const HashQueries& q, const PackedHashes& c,
                                                      std::size_t begin, std::size_t end,
                                                      std::uint64_t threshold, std::size_t* first) {
    Pending pending(q.count, first);
    const auto* lo = reinterpret_cast<const long long*>(c.lo.data());
    const auto* hi = reinterpret_cast<const long long*>(c.hi.data());
    // Population counts by nibble table; the byte counts of each word are summed by vpsadbw.
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2,
                                           2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i above = _mm256_set1_epi64x(static_cast<long long>(threshold) + 1);
    // 16 candidates per step; lanes past the end load as zero and the exact check drops them.
    for (std::size_t base = begin; base < end && !pending.empty(); base += 16) {
        const std::size_t width = std::min<std::size_t>(16, end - base);
        __m256i L[4], H[4];
        for (std::size_t v = 0; v < 4; ++v) {
            const std::size_t at = v * 4;
            if (at + 4 <= width) {
                L[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + base + at));
                H[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + base + at));
            } else {
                alignas(32) long long l[4] = {0, 0, 0, 0}, h[4] = {0, 0, 0, 0};
                for (std::size_t k = 0; at + k < width; ++k) {
                    l[k] = lo[base + at + k];
                    h[k] = hi[base + at + k];
                }
                L[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(l));
                H[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(h));
            }
        }
        for (std::size_t a = 0; a < pending.size();) {
            const auto query = pending[a];
            __m256i least = _mm256_set1_epi64x(255);
            for (unsigned var = 0; var < V; ++var) {
                const __m256i qlo = _mm256_set1_epi64x(static_cast<long long>(q.lo[query * V + var]));
                const __m256i qhi = _mm256_set1_epi64x(static_cast<long long>(q.hi[query * V + var]));
                for (std::size_t v = 0; v < 4; ++v) {
                    const __m256i u =
                        _mm256_or_si256(_mm256_xor_si256(L[v], qlo), _mm256_xor_si256(H[v], qhi));
                    const __m256i bytes = _mm256_add_epi8(
                        _mm256_shuffle_epi8(table, _mm256_and_si256(u, nibble)),
                        _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(u, 4), nibble)));
                    least = _mm256_min_epu32(least, _mm256_sad_epu8(bytes, zero));
                }
            }
            const bool maybe = _mm256_movemask_epi8(_mm256_cmpgt_epi64(above, least)) != 0;
            pending.settle(a, maybe ? first_exact<V>(q, query, c, base, base + width, threshold) : kNoMatch);
        }
    }
}

struct Kernels {
    Kernel one, three;  // for queries of one variant, and of three
};

// The search at each level.
constexpr photo::ByLevel<Kernels> kKernels{.plain = {scan_plain1, scan_plain3},
                                           .ssse3 = {scan_plain1, scan_plain3},
                                           .avx2 = {scan_avx2<1>, scan_avx2<3>},
                                           .avx512 = {scan_avx512<1>, scan_avx512<3>}};

// The AVX-512 kernel also needs the population count of 64-bit lanes, which some processors of
// that level lack: they take the AVX2 one.
Kernels kernels() {
    const photo::VectorUnits level = photo::vector_units();
    if (level == photo::VectorUnits::Avx512 && !photo::has_avx512_popcount()) return kKernels.avx2;
    return kKernels.at(level);
}

}  // namespace

void find_first_within(const HashQueries& queries, const PackedHashes& candidates, std::size_t begin,
                       std::size_t end, std::uint32_t threshold, std::size_t* first) {
    const auto k = kernels();
    const Kernel kernel = queries.variants == 1 ? k.one : k.three;
    const std::uint64_t limit = std::min<std::uint64_t>(threshold, 128);
    for (std::size_t start = 0; start < queries.count; start += kBatch) {
        HashQueries part = queries;
        part.count = std::min(kBatch, queries.count - start);
        part.lo += start * queries.variants;
        part.hi += start * queries.variants;
        if (part.exclude) part.exclude += start;
        kernel(part, candidates, begin, end, limit, first + start);
    }
}

std::vector<std::size_t> greedy_leaders(const PackedHashes& hashes, std::uint32_t threshold) {
    const std::size_t n = hashes.size();
    std::vector<std::size_t> leader_of(n, kNoMatch);
    PackedHashes leaders;
    std::vector<std::size_t> leader_pos;
    // Blocks of positions: each block is first checked in parallel against the leaders of the
    // earlier blocks (whose set is final), then in order against the leaders it makes itself.
    constexpr std::size_t kBlock = 2048;
    std::vector<std::size_t> found(kBlock);
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t stop = std::min(n, start + kBlock);
        const std::size_t known = leaders.size();
        if (known > 0) {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(start, stop, kBatch),
                              [&](const tbb::blocked_range<std::size_t>& r) {
                                  const HashQueries q{hashes.lo.data() + r.begin(),
                                                      hashes.hi.data() + r.begin(), nullptr, r.size(), 1};
                                  find_first_within(q, leaders, 0, known, threshold,
                                                    found.data() + (r.begin() - start));
                              });
            for (std::size_t p = start; p < stop; ++p)
                if (found[p - start] != kNoMatch) leader_of[p] = leader_pos[found[p - start]];
        }
        for (std::size_t p = start; p < stop; ++p) {
            if (leader_of[p] != kNoMatch) continue;
            std::size_t f = kNoMatch;
            if (leaders.size() > known) {
                const HashQueries q{hashes.lo.data() + p, hashes.hi.data() + p, nullptr, 1, 1};
                find_first_within(q, leaders, known, leaders.size(), threshold, &f);
            }
            if (f != kNoMatch) {
                leader_of[p] = leader_pos[f];
            } else {
                leader_of[p] = p;
                leaders.push(hashes.at(p));
                leader_pos.push_back(p);
            }
        }
    }
    return leader_of;
}

std::vector<std::size_t> update_greedy_leaders(const PackedHashes& old,
                                               std::span<const std::size_t> old_leader_of,
                                               const PackedHashes& now,
                                               std::span<const std::size_t> new_of_old,
                                               std::span<const std::size_t> old_of_new,
                                               std::uint32_t threshold) {
    const std::uint64_t limit = std::min<std::uint64_t>(threshold, 128);
    // The old leaders in order, and for every old position how many of them come before it.
    PackedHashes leaders;
    std::vector<std::size_t> leader_pos;
    std::vector<std::size_t> leaders_before(old.size());
    for (std::size_t o = 0; o < old.size(); ++o) {
        leaders_before[o] = leaders.size();
        if (old_leader_of[o] == o) {
            leaders.push(old.at(o));
            leader_pos.push_back(o);
        }
    }
    // Old leaders that lead no more: taken out, or joined to a leader that is new.
    std::vector<bool> gone(old.size(), false);
    for (std::size_t o = 0; o < old.size(); ++o)
        if (new_of_old[o] == kNoMatch) gone[o] = true;
    // The first old leader still leading in leaders[from, to) within reach of `h`, as a new position.
    const auto first_old_leader = [&](u128 h, std::size_t from, std::size_t to) {
        const std::uint64_t lo = static_cast<std::uint64_t>(h), hi = static_cast<std::uint64_t>(h >> 64);
        while (from < to) {
            std::size_t f = kNoMatch;
            const HashQueries q{&lo, &hi, nullptr, 1, 1};
            find_first_within(q, leaders, from, to, threshold, &f);
            if (f == kNoMatch) return kNoMatch;
            if (!gone[leader_pos[f]]) return new_of_old[leader_pos[f]];
            from = f + 1;
        }
        return kNoMatch;
    };
    // Positions that lead now and did not before (put in, or left by their leader), in order.
    std::vector<std::size_t> fresh;
    std::vector<u128> fresh_hash;
    std::vector<std::size_t> leader_of(now.size(), kNoMatch);
    std::size_t last_old = kNoMatch;  // the old position of the last kept hash met
    for (std::size_t n = 0; n < now.size(); ++n) {
        const u128 h = now.at(n);
        const std::size_t o = old_of_new[n];
        std::size_t best = kNoMatch;
        for (std::size_t k = 0; k < fresh.size(); ++k)
            if (hash_distance(h, fresh_hash[k]) <= limit) {
                best = fresh[k];
                break;
            }
        bool was_leader = false;
        if (o == kNoMatch) {
            const std::size_t to = last_old == kNoMatch ? 0
                                                        : leaders_before[last_old] +
                                                              (old_leader_of[last_old] == last_old ? 1 : 0);
            best = std::min(best, first_old_leader(h, 0, to));
        } else {
            last_old = o;
            const std::size_t l = old_leader_of[o];
            was_leader = l == o;
            // No old leader before a leader was within reach; a follower's was the first that was.
            if (!was_leader)
                best = std::min(best, gone[l] ? first_old_leader(h, leaders_before[l] + 1, leaders_before[o])
                                              : new_of_old[l]);
        }
        if (best == kNoMatch) {
            leader_of[n] = n;
            if (!was_leader) {
                fresh.push_back(n);
                fresh_hash.push_back(h);
            }
        } else {
            leader_of[n] = best;
            if (was_leader) gone[o] = true;
        }
    }
    return leader_of;
}

}  // namespace pelvor::grouping
