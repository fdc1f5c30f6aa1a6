// The outcomes of the grouping's two hash searches, kept for the hashes they were found in.
//
// The page regroups the same photos again and again (every slider move, every return to the
// results, every trash), and each time the searches would compare every photo hash with every
// other: most of a regroup's time. What they find depends only on the hashes, in their order,
// and on the threshold, so the outcomes are kept by the exact hashes (a copy of them, compared
// whole, never a digest) and by threshold, for the last few lists of hashes (a day selection and
// back, a move to the trash and its undo). A list that is a kept one with a few photos taken out
// or put in (a move to the trash, an undo) has its outcomes worked out from the kept ones: only
// the hashes whose outcome can have changed are searched again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "grouping/hash_search.hpp"
#include "photo/record.hpp"

namespace pelvor::grouping {

// Every hash of a list of records that the searches read, packed.
struct SearchHashes {
    PackedHashes photo;                        // the photo hashes, in record order
    std::vector<std::size_t> photo_record;     // the record of each
    std::vector<std::size_t> photo_position;   // each record's position in `photo`, or kNoMatch
    PackedHashes turned;                       // three turned hashes per record that has them
    std::vector<std::size_t> turned_record;    // the record of each triple
    std::vector<std::size_t> turned_position;  // each record's triple, or kNoMatch
    std::vector<std::uint64_t> key;            // each record's path, digested: the same photo in another list

    explicit SearchHashes(std::span<const photo::Record> records);
    // The same hashes in the same places.
    bool same(const SearchHashes& other) const;
    // Whether these are the hashes of `records`.
    bool of(std::span<const photo::Record> records) const;
};

// The hashes of `records`: those the kept outcomes were found in when they are the same, so
// that a regroup of the same photos packs nothing anew.
std::shared_ptr<const SearchHashes> search_hashes(std::span<const photo::Record> records);

// For every photo hash, the position (in `hashes.photo`) of the leader it joins in the greedy
// pass at `threshold`; its own when it leads. See greedy_leaders.
std::shared_ptr<const std::vector<std::size_t>> memo_greedy_leaders(
    const std::shared_ptr<const SearchHashes>& hashes, std::uint32_t threshold);

// For each record of `queries` (each with turned hashes), the first photo-hash position, not its
// own, within `threshold` of one of its turned hashes, or kNoMatch; into first[0 .. size).
void memo_turned_matches(const std::shared_ptr<const SearchHashes>& hashes, std::uint32_t threshold,
                         std::span<const std::size_t> queries, std::size_t* first);

// Drops everything kept: a test or benchmark that must time or check the searches themselves.
void forget_hash_searches();

}  // namespace pelvor::grouping
