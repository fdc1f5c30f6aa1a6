#include "trash/record_places.hpp"

#include <cstdint>
#include <map>
#include <numeric>
#include <vector>

namespace pelvor::trash {

namespace {

// The places beside the list: counted from the list itself when it has none (or, filled in by
// another hand, none that fit it).
std::vector<std::uint32_t>& places_of(ScanState& scan) {
    if (scan.places.size() != scan.records.size()) {
        scan.places.resize(scan.records.size());
        std::iota(scan.places.begin(), scan.places.end(), std::uint32_t{0});
    }
    return scan.places;
}

// Places that no batch can use any more, its records gone with it (an emptied trash, a new scan).
void forget_unheld(ScanState& scan) {
    std::erase_if(scan.trash_places, [&](const auto& kv) { return !scan.trash_batches.contains(kv.first); });
}

}  // namespace

void take_into_batch(ScanState& scan, const std::string& batch_id,
                     const std::unordered_set<std::string_view>& paths) {
    forget_unheld(scan);
    auto& records = scan.records;
    auto& places = places_of(scan);
    std::vector<photo::Record> taken;
    std::vector<std::uint32_t> taken_places;
    // In place: a library's list is large, and a fresh copy of it would cost more than the move.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (paths.contains(records[i].photo.path)) {
            taken.push_back(std::move(records[i]));
            taken_places.push_back(places[i]);
        } else {
            if (kept != i) {
                records[kept] = std::move(records[i]);
                places[kept] = places[i];
            }
            ++kept;
        }
    }
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
    places.resize(kept);
    scan.trash_batches[batch_id] = std::move(taken);
    scan.trash_places[batch_id] = std::move(taken_places);
}

void return_from_batch(ScanState& scan, const std::string& batch_id,
                       const std::unordered_set<std::string_view>* paths) {
    const auto batch = scan.trash_batches.find(batch_id);
    if (batch == scan.trash_batches.end()) return;
    auto& held = batch->second;
    std::vector<std::uint32_t> none;
    const auto found = scan.trash_places.find(batch_id);
    auto& held_places = found != scan.trash_places.end() ? found->second : none;
    const bool placed = held_places.size() == held.size();

    // The returning records, out of the batch: in the order of their places, as they were taken.
    std::vector<photo::Record> back;
    std::vector<std::uint32_t> back_places;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (!paths || paths->contains(held[i].photo.path)) {
            back.push_back(std::move(held[i]));
            if (placed) back_places.push_back(held_places[i]);
        } else {
            if (kept != i) {
                held[kept] = std::move(held[i]);
                if (placed) held_places[kept] = held_places[i];
            }
            ++kept;
        }
    }
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(kept), held.end());
    if (placed) held_places.resize(kept);
    if (!paths) {
        scan.trash_batches.erase(batch);
        if (found != scan.trash_places.end()) scan.trash_places.erase(found);
    }
    if (back.empty()) return;

    auto& records = scan.records;
    auto& places = places_of(scan);
    if (!placed) {
        // Nothing tells where they were: after the others, as the list's last.
        std::uint32_t next = places.empty() ? 0 : places.back() + 1;
        for (auto& r : back) {
            records.push_back(std::move(r));
            places.push_back(next++);
        }
        return;
    }
    // Merged from the end, in place: the records there move once each, and only those after the
    // first place returned to.
    const std::size_t there = records.size();
    records.resize(there + back.size());
    places.resize(there + back.size());
    std::size_t from = there;        // records still to place, of those there
    std::size_t left = back.size();  // returning records still to place
    for (std::size_t to = records.size(); left > 0; --to) {
        const std::size_t k = left - 1;
        if (from > 0 && places[from - 1] > back_places[k]) {
            --from;
            records[to - 1] = std::move(records[from]);
            places[to - 1] = places[from];
        } else {
            records[to - 1] = std::move(back[k]);
            places[to - 1] = back_places[k];
            --left;
        }
    }
}

void note_put_back(ScanState& scan, const PutBack& back) {
    // Only photos the last scan or import saw are known so: a put-back adds none.
    for (const auto& [path, seen] : back.seen)
        if (const auto it = scan.seen_files.find(path); it != scan.seen_files.end()) it->second = seen;
}

}  // namespace pelvor::trash
