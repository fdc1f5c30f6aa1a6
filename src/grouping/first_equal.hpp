// The first of a list of texts equal to each: the duplicates test of the grouping and of the
// embedding review, over up to every photo of a scan.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "grouping/hash_search.hpp"

namespace pelvor::grouping {

// For each position k below `count`, the first position j <= k whose text equals k's, or
// kNoMatch where `text_of(k)` gives none (a null pointer). The texts are hashed on all cores and
// met in one open table: no allocation per text.
template <class TextOf>
std::vector<std::size_t> first_equal(std::size_t count, TextOf text_of) {
    std::vector<const std::string*> text(count);
    std::vector<std::size_t> hash(count);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 512), [&](const auto& r) {
        for (std::size_t k = r.begin(); k < r.end(); ++k) {
            text[k] = text_of(k);
            if (text[k]) hash[k] = std::hash<std::string_view>{}(*text[k]);
        }
    });
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    std::vector<std::size_t> table(slots, kNoMatch);
    std::vector<std::size_t> first(count, kNoMatch);
    for (std::size_t k = 0; k < count; ++k) {
        if (!text[k]) continue;
        std::size_t s = hash[k] & (slots - 1);
        while (table[s] != kNoMatch && (hash[table[s]] != hash[k] || *text[table[s]] != *text[k]))
            s = (s + 1) & (slots - 1);
        if (table[s] == kNoMatch) table[s] = k;
        first[k] = table[s];
    }
    return first;
}

}  // namespace pelvor::grouping
