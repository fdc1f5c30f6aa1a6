#include "grouping/search_memo.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace pelvor::grouping {

SearchHashes::SearchHashes(std::span<const photo::Record> records)
    : photo_position(records.size(), kNoMatch), turned_position(records.size(), kNoMatch) {
    photo.lo.reserve(records.size());
    photo.hi.reserve(records.size());
    photo_record.reserve(records.size());
    turned.lo.reserve(3 * records.size());
    turned.hi.reserve(3 * records.size());
    turned_record.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].phash) {
            photo_position[i] = photo.size();
            photo.push(*records[i].phash);
            photo_record.push_back(i);
        }
        if (records[i].turned) {
            turned_position[i] = turned_record.size();
            for (const auto t : *records[i].turned) turned.push(t);
            turned_record.push_back(i);
        }
    }
}

bool SearchHashes::same(const SearchHashes& other) const {
    // The positions follow from the records' places, so these decide everything.
    return photo_record == other.photo_record && turned_record == other.turned_record &&
           photo.lo == other.photo.lo && photo.hi == other.photo.hi && turned.lo == other.turned.lo &&
           turned.hi == other.turned.hi;
}

bool SearchHashes::of(std::span<const photo::Record> records) const {
    if (records.size() != photo_position.size()) return false;
    std::atomic<bool> differ{false};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, records.size(), 1024), [&](const auto& r) {
        for (std::size_t i = r.begin(); i < r.end() && !differ.load(std::memory_order_relaxed); ++i) {
            const auto& rec = records[i];
            bool same = rec.phash.has_value() == (photo_position[i] != kNoMatch) &&
                        rec.turned.has_value() == (turned_position[i] != kNoMatch);
            if (same && rec.phash) {
                const auto p = photo_position[i];
                same = photo.lo[p] == static_cast<std::uint64_t>(*rec.phash) &&
                       photo.hi[p] == static_cast<std::uint64_t>(*rec.phash >> 64);
            }
            if (same && rec.turned) {
                const auto t = 3 * turned_position[i];
                for (std::size_t v = 0; v < 3 && same; ++v)
                    same = turned.lo[t + v] == static_cast<std::uint64_t>((*rec.turned)[v]) &&
                           turned.hi[t + v] == static_cast<std::uint64_t>((*rec.turned)[v] >> 64);
            }
            if (!same) differ.store(true, std::memory_order_relaxed);
        }
    });
    return !differ.load();
}

namespace {

constexpr std::size_t kUnknown = kNoMatch - 1;
// A slider has 33 stops; a few of them are what one review moves between.
constexpr std::size_t kKeptThresholds = 12;

struct Outcomes {
    std::uint32_t threshold = 0;
    std::uint64_t used = 0;
    std::shared_ptr<const std::vector<std::size_t>> leaders;
    std::vector<std::size_t> turned;  // per turned triple: its first match, kNoMatch, or kUnknown
};

class Memo {
public:
    std::mutex mutex;

    // The outcomes kept for these hashes at `threshold`, empty when there are none yet. With the
    // mutex held; the reference lasts until the next call.
    Outcomes& at(const std::shared_ptr<const SearchHashes>& hashes, std::uint32_t threshold) {
        if (hashes_ != hashes) {
            if (!hashes_ || !hashes_->same(*hashes)) outcomes_.clear();
            hashes_ = hashes;  // equal or new: the next call with it compares nothing
        }
        const auto it = std::ranges::find(outcomes_, threshold, &Outcomes::threshold);
        if (it != outcomes_.end()) {
            it->used = ++clock_;
            return *it;
        }
        if (outcomes_.size() == kKeptThresholds)
            outcomes_.erase(std::ranges::min_element(outcomes_, {}, &Outcomes::used));
        outcomes_.push_back(Outcomes{threshold, ++clock_, nullptr, {}});
        return outcomes_.back();
    }

    std::shared_ptr<const SearchHashes> kept() const { return hashes_; }

    // Whether outcomes found for `hashes` may still be stored.
    bool current(const std::shared_ptr<const SearchHashes>& hashes) const { return hashes_ == hashes; }

    void clear() {
        hashes_.reset();
        outcomes_.clear();
    }

private:
    std::shared_ptr<const SearchHashes> hashes_;
    std::vector<Outcomes> outcomes_;
    std::uint64_t clock_ = 0;
};

Memo& memo() {
    static Memo m;
    return m;
}

// The turned search proper: for each query triple, the first photo hash within the threshold.
void search_turned(const SearchHashes& hashes, std::uint32_t threshold, std::span<const std::size_t> queries,
                   std::size_t* first) {
    PackedHashes triples;
    std::vector<std::size_t> exclude;
    exclude.reserve(queries.size());
    for (const auto q : queries) {
        const auto at = 3 * hashes.turned_position[q];
        for (std::size_t v = 0; v < 3; ++v)
            triples.push(u128{hashes.turned.hi[at + v]} << 64 | hashes.turned.lo[at + v]);
        exclude.push_back(hashes.photo_position[q]);
    }
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, queries.size(), 16),
        [&](const tbb::blocked_range<std::size_t>& r) {
            const HashQueries q{triples.lo.data() + 3 * r.begin(), triples.hi.data() + 3 * r.begin(),
                                exclude.data() + r.begin(), r.size(), 3};
            find_first_within(q, hashes.photo, 0, hashes.photo.size(), threshold, first + r.begin());
        });
}

}  // namespace

std::shared_ptr<const SearchHashes> search_hashes(std::span<const photo::Record> records) {
    std::shared_ptr<const SearchHashes> kept;
    {
        std::lock_guard lock(memo().mutex);
        kept = memo().kept();
    }
    if (kept && kept->of(records)) return kept;
    return std::make_shared<const SearchHashes>(records);
}

std::shared_ptr<const std::vector<std::size_t>> memo_greedy_leaders(
    const std::shared_ptr<const SearchHashes>& hashes, std::uint32_t threshold) {
    auto& m = memo();
    {
        std::lock_guard lock(m.mutex);
        if (auto kept = m.at(hashes, threshold).leaders) return kept;
    }
    // Searched without the lock: an export may group its own copy meanwhile.
    auto found = std::make_shared<const std::vector<std::size_t>>(greedy_leaders(hashes->photo, threshold));
    std::lock_guard lock(m.mutex);
    if (m.current(hashes)) m.at(hashes, threshold).leaders = found;
    return found;
}

void memo_turned_matches(const std::shared_ptr<const SearchHashes>& hashes, std::uint32_t threshold,
                         std::span<const std::size_t> queries, std::size_t* first) {
    auto& m = memo();
    std::vector<std::size_t> missing;  // positions in `queries`
    {
        std::lock_guard lock(m.mutex);
        auto& kept = m.at(hashes, threshold).turned;
        if (kept.empty()) kept.assign(hashes->turned_record.size(), kUnknown);
        for (std::size_t k = 0; k < queries.size(); ++k) {
            first[k] = kept[hashes->turned_position[queries[k]]];
            if (first[k] == kUnknown) missing.push_back(k);
        }
    }
    if (missing.empty()) return;
    std::vector<std::size_t> records(missing.size()), found(missing.size());
    for (std::size_t j = 0; j < missing.size(); ++j) records[j] = queries[missing[j]];
    search_turned(*hashes, threshold, records, found.data());
    for (std::size_t j = 0; j < missing.size(); ++j) first[missing[j]] = found[j];
    std::lock_guard lock(m.mutex);
    if (!m.current(hashes)) return;
    auto& kept = m.at(hashes, threshold).turned;
    if (kept.empty()) kept.assign(hashes->turned_record.size(), kUnknown);
    for (std::size_t j = 0; j < missing.size(); ++j) kept[hashes->turned_position[records[j]]] = found[j];
}

void forget_hash_searches() {
    auto& m = memo();
    std::lock_guard lock(m.mutex);
    m.clear();
}

}  // namespace pelvor::grouping
