#include "grouping/search_memo.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "grouping/hash_distance.hpp"

namespace pelvor::grouping {

SearchHashes::SearchHashes(std::span<const photo::Record> records)
    : photo_position(records.size(), kNoMatch),
      turned_position(records.size(), kNoMatch),
      key(records.size()) {
    photo.lo.reserve(records.size());
    photo.hi.reserve(records.size());
    photo_record.reserve(records.size());
    turned.lo.reserve(3 * records.size());
    turned.hi.reserve(3 * records.size());
    turned_record.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        key[i] = std::hash<std::string>{}(records[i].photo.path);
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
// The lists of hashes kept: the one shown, the one before it (an undo, a day unticked), one more.
constexpr std::size_t kKeptLists = 3;
// Beyond this many photos taken out and put in, searching everything again is as quick.
constexpr std::size_t kMostChanges = 512;

struct Outcomes {
    std::uint32_t threshold = 0;
    std::uint64_t used = 0;
    std::shared_ptr<const std::vector<std::size_t>> leaders;
    std::vector<std::size_t> turned;  // per turned triple: its first match, kNoMatch, or kUnknown
};

// How one list of hashes becomes another: which photo hashes and turned triples of the old list
// are the new list's, in the same order. Records pair by path and must hold the same hashes.
struct Alignment {
    std::vector<std::size_t> photo_new_of_old;   // old photo position -> new, or kNoMatch (taken out)
    std::vector<std::size_t> photo_old_of_new;   // new photo position -> old, or kNoMatch (put in)
    std::vector<std::size_t> turned_old_of_new;  // new turned triple -> old, or kNoMatch
    std::vector<std::size_t> photos_put_in;      // new photo positions without an old one, ascending
};

bool same_hashes(const SearchHashes& a, std::size_t i, const SearchHashes& b, std::size_t j) {
    const auto pa = a.photo_position[i], pb = b.photo_position[j];
    if ((pa == kNoMatch) != (pb == kNoMatch)) return false;
    if (pa != kNoMatch && (a.photo.lo[pa] != b.photo.lo[pb] || a.photo.hi[pa] != b.photo.hi[pb]))
        return false;
    const auto ta = a.turned_position[i], tb = b.turned_position[j];
    if ((ta == kNoMatch) != (tb == kNoMatch)) return false;
    for (std::size_t v = 0; ta != kNoMatch && v < 3; ++v)
        if (a.turned.lo[3 * ta + v] != b.turned.lo[3 * tb + v] ||
            a.turned.hi[3 * ta + v] != b.turned.hi[3 * tb + v])
            return false;
    return true;
}

// How `old` becomes `now`, or nothing when more than kMostChanges records differ.
std::optional<Alignment> align(const SearchHashes& old, const SearchHashes& now) {
    const std::size_t old_n = old.key.size(), new_n = now.key.size();
    const std::size_t bigger = std::max(old_n, new_n), smaller = std::min(old_n, new_n);
    if (bigger - smaller > kMostChanges) return std::nullopt;
    std::unordered_map<std::uint64_t, std::size_t> old_record;
    old_record.reserve(old_n);
    for (std::size_t i = 0; i < old_n; ++i)
        if (!old_record.try_emplace(old.key[i], i).second) return std::nullopt;  // two paths, one digest
    // Records pair in order: one met out of order counts as taken out and put in again.
    std::vector<std::size_t> old_of_new(new_n, kNoMatch);
    std::size_t paired = 0, last = kNoMatch;
    for (std::size_t j = 0; j < new_n; ++j) {
        const auto it = old_record.find(now.key[j]);
        if (it == old_record.end() || (last != kNoMatch && it->second <= last) ||
            !same_hashes(old, it->second, now, j))
            continue;
        old_of_new[j] = last = it->second;
        ++paired;
    }
    if ((old_n - paired) + (new_n - paired) > kMostChanges) return std::nullopt;
    Alignment a;
    a.photo_new_of_old.assign(old.photo.size(), kNoMatch);
    a.photo_old_of_new.assign(now.photo.size(), kNoMatch);
    a.turned_old_of_new.assign(now.turned_record.size(), kNoMatch);
    for (std::size_t j = 0; j < new_n; ++j) {
        const auto i = old_of_new[j];
        if (i == kNoMatch) continue;
        if (now.photo_position[j] != kNoMatch) {
            a.photo_new_of_old[old.photo_position[i]] = now.photo_position[j];
            a.photo_old_of_new[now.photo_position[j]] = old.photo_position[i];
        }
        if (now.turned_position[j] != kNoMatch)
            a.turned_old_of_new[now.turned_position[j]] = old.turned_position[i];
    }
    for (std::size_t p = 0; p < now.photo.size(); ++p)
        if (a.photo_old_of_new[p] == kNoMatch) a.photos_put_in.push_back(p);
    return a;
}

// The turned outcomes of `now` from those of `old`: a triple keeps its first match when that photo
// is still there and no photo put in before it is within reach; what cannot be told so stays unknown.
std::vector<std::size_t> carried_turned(const std::vector<std::size_t>& old_turned, const SearchHashes& now,
                                        const Alignment& a, std::uint32_t threshold) {
    const std::uint64_t limit = std::min<std::uint64_t>(threshold, 128);
    std::vector<std::size_t> out(now.turned_record.size(), kUnknown);
    for (std::size_t t = 0; t < out.size(); ++t) {
        const auto o = a.turned_old_of_new[t];
        if (o == kNoMatch || old_turned[o] == kUnknown) continue;
        std::size_t first = kNoMatch;
        if (old_turned[o] != kNoMatch) {
            first = a.photo_new_of_old[old_turned[o]];
            if (first == kNoMatch) continue;  // its match was taken out: searched again when asked
        }
        const auto own = now.photo_position[now.turned_record[t]];
        for (const auto p : a.photos_put_in) {
            if (p >= first) break;
            if (p == own) continue;
            const u128 h = now.photo.at(p);
            bool near = false;
            for (std::size_t v = 0; v < 3 && !near; ++v)
                near = hash_distance(h, now.turned.at(3 * t + v)) <= limit;
            if (near) {
                first = p;
                break;
            }
        }
        out[t] = first;
    }
    return out;
}

class Memo {
public:
    std::mutex mutex;

    // The outcomes kept for these hashes at `threshold`, empty when there are none yet; the hashes
    // become the most recent list kept. With the mutex held; the reference lasts until the next call.
    Outcomes& at(const std::shared_ptr<const SearchHashes>& hashes, std::uint32_t threshold) {
        auto& list = list_of(hashes);
        list.used = ++clock_;
        auto& outcomes = list.outcomes;
        const auto it = std::ranges::find(outcomes, threshold, &Outcomes::threshold);
        if (it != outcomes.end()) {
            it->used = ++clock_;
            return *it;
        }
        if (outcomes.size() == kKeptThresholds)
            outcomes.erase(std::ranges::min_element(outcomes, {}, &Outcomes::used));
        outcomes.push_back(Outcomes{threshold, ++clock_, nullptr, {}});
        return outcomes.back();
    }

    // The lists kept, the most recent first.
    std::vector<std::shared_ptr<const SearchHashes>> kept() const {
        std::vector<const List*> order;
        for (const auto& l : lists_) order.push_back(&l);
        std::ranges::sort(order, std::greater{}, &List::used);
        std::vector<std::shared_ptr<const SearchHashes>> out;
        for (const auto* l : order) out.push_back(l->hashes);
        return out;
    }

    // Whether outcomes found for `hashes` may still be stored.
    bool current(const std::shared_ptr<const SearchHashes>& hashes) const {
        return std::ranges::any_of(lists_, [&](const List& l) { return l.hashes == hashes; });
    }

    // The most recent other list with outcomes at `threshold` that `want` accepts, and those outcomes.
    template <typename Want>
    std::optional<std::pair<std::shared_ptr<const SearchHashes>, const Outcomes*>> other(
        const std::shared_ptr<const SearchHashes>& hashes, std::uint32_t threshold, Want want) const {
        const List* best = nullptr;
        const Outcomes* found = nullptr;
        for (const auto& l : lists_) {
            if (l.hashes == hashes || (best && best->used > l.used)) continue;
            const auto it = std::ranges::find(l.outcomes, threshold, &Outcomes::threshold);
            if (it == l.outcomes.end() || !want(*it)) continue;
            best = &l;
            found = &*it;
        }
        if (!best) return std::nullopt;
        return std::pair{best->hashes, found};
    }

    // How `from` becomes `hashes`, worked out once for each pair.
    std::shared_ptr<const std::optional<Alignment>> alignment(
        const std::shared_ptr<const SearchHashes>& hashes, const std::shared_ptr<const SearchHashes>& from) {
        for (auto& l : lists_)
            if (l.hashes == hashes && l.aligned_from == from) return l.alignment;
        return nullptr;
    }
    void keep_alignment(const std::shared_ptr<const SearchHashes>& hashes,
                        const std::shared_ptr<const SearchHashes>& from,
                        std::shared_ptr<const std::optional<Alignment>> alignment) {
        for (auto& l : lists_)
            if (l.hashes == hashes) {
                l.aligned_from = from;
                l.alignment = std::move(alignment);
            }
    }

    void clear() { lists_.clear(); }

private:
    struct List {
        std::shared_ptr<const SearchHashes> hashes;
        std::vector<Outcomes> outcomes;
        std::uint64_t used = 0;
        std::shared_ptr<const SearchHashes> aligned_from;
        std::shared_ptr<const std::optional<Alignment>> alignment;
    };

    List& list_of(const std::shared_ptr<const SearchHashes>& hashes) {
        for (auto& l : lists_)
            if (l.hashes == hashes) return l;
        for (auto& l : lists_)
            if (l.hashes->same(*hashes)) {
                l.hashes = hashes;  // equal: the next call with it compares nothing
                return l;
            }
        if (lists_.size() == kKeptLists) lists_.erase(std::ranges::min_element(lists_, {}, &List::used));
        lists_.push_back(List{hashes, {}, 0, nullptr, nullptr});
        return lists_.back();
    }

    std::vector<List> lists_;
    std::uint64_t clock_ = 0;
};

Memo& memo() {
    static Memo m;
    return m;
}

// How `from` becomes `hashes`, from the memo or worked out now (without the lock).
std::shared_ptr<const std::optional<Alignment>> alignment_of(
    const std::shared_ptr<const SearchHashes>& hashes, const std::shared_ptr<const SearchHashes>& from) {
    auto& m = memo();
    {
        std::lock_guard lock(m.mutex);
        if (auto kept = m.alignment(hashes, from)) return kept;
    }
    auto made = std::make_shared<const std::optional<Alignment>>(align(*from, *hashes));
    std::lock_guard lock(m.mutex);
    m.keep_alignment(hashes, from, made);
    return made;
}

// The turned search proper: for each query triple, the first photo hash within the threshold.
void search_turned(const SearchHashes& hashes, std::uint32_t threshold, std::span<const std::size_t> queries,
                   std::size_t* first) {
    PackedHashes triples;
    std::vector<std::size_t> exclude;
    exclude.reserve(queries.size());
    for (const auto q : queries) {
        const auto at = 3 * hashes.turned_position[q];
        for (std::size_t v = 0; v < 3; ++v) triples.push(hashes.turned.at(at + v));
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
    std::vector<std::shared_ptr<const SearchHashes>> kept;
    {
        std::lock_guard lock(memo().mutex);
        kept = memo().kept();
    }
    for (const auto& k : kept)
        if (k->of(records)) return k;
    return std::make_shared<const SearchHashes>(records);
}

std::shared_ptr<const std::vector<std::size_t>> memo_greedy_leaders(
    const std::shared_ptr<const SearchHashes>& hashes, std::uint32_t threshold) {
    auto& m = memo();
    std::optional<
        std::pair<std::shared_ptr<const SearchHashes>, std::shared_ptr<const std::vector<std::size_t>>>>
        from;
    {
        std::lock_guard lock(m.mutex);
        if (auto kept = m.at(hashes, threshold).leaders) return kept;
        if (const auto o = m.other(hashes, threshold, [](const Outcomes& x) { return x.leaders != nullptr; }))
            from.emplace(o->first, o->second->leaders);
    }
    // Searched without the lock: an export may group its own copy meanwhile.
    std::shared_ptr<const std::vector<std::size_t>> found;
    if (from) {
        const auto a = alignment_of(hashes, from->first);
        if (*a)
            found = std::make_shared<const std::vector<std::size_t>>(
                update_greedy_leaders(from->first->photo, *from->second, hashes->photo,
                                      (*a)->photo_new_of_old, (*a)->photo_old_of_new, threshold));
    }
    if (!found)
        found = std::make_shared<const std::vector<std::size_t>>(greedy_leaders(hashes->photo, threshold));
    std::lock_guard lock(m.mutex);
    if (m.current(hashes)) m.at(hashes, threshold).leaders = found;
    return found;
}

void memo_turned_matches(const std::shared_ptr<const SearchHashes>& hashes, std::uint32_t threshold,
                         std::span<const std::size_t> queries, std::size_t* first) {
    auto& m = memo();
    // A list met for the first time at this threshold takes what can be told from a kept one.
    std::optional<std::vector<std::size_t>> carried;
    std::optional<std::pair<std::shared_ptr<const SearchHashes>, std::vector<std::size_t>>> from;
    {
        std::lock_guard lock(m.mutex);
        if (m.at(hashes, threshold).turned.empty())
            if (const auto o =
                    m.other(hashes, threshold, [](const Outcomes& x) { return !x.turned.empty(); }))
                from.emplace(o->first, o->second->turned);
    }
    if (from) {
        const auto a = alignment_of(hashes, from->first);
        if (*a) carried = carried_turned(from->second, *hashes, **a, threshold);
    }
    std::vector<std::size_t> missing;  // positions in `queries`
    {
        std::lock_guard lock(m.mutex);
        auto& kept = m.at(hashes, threshold).turned;
        if (kept.empty() && carried) kept = std::move(*carried);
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
