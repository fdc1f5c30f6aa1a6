// The one way a scan or a project opening puts the photos it found in place of the held ones: a
// new review, with a number of its own, and nothing of the one before that could be taken for it.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "session/env.hpp"

namespace pelvor {

struct NewReview {
    std::vector<photo::Record> records;
    std::vector<std::string> roots;
    std::unordered_map<std::string, RecordedFile> found_files;
    // Each photo's file as the job last saw it (the trash moves only a file still as seen).
    std::unordered_map<std::string, util::SeenFile> seen_files;
};

// What an installed review replaced: released by the caller, outside the state's lock.
struct ReplacedReview {
    std::vector<photo::Record> records;
    std::map<std::string, std::vector<photo::Record>> trash_batches;
    std::unordered_map<std::string, util::SeenFile> seen_files;
};

// Installs `next` as the held review and tells the job registry its number. The trash's batches
// are of the review replaced, and so is the page's kept photo list.
inline ReplacedReview install_review(Env& env, NewReview next) {
    ReplacedReview replaced;
    std::uint64_t review = 0;
    {
        std::lock_guard lock(env.scan.mutex);
        auto& s = env.scan;
        replaced.records = std::exchange(s.records, std::move(next.records));
        replaced.trash_batches = std::exchange(s.trash_batches, {});
        s.roots = std::move(next.roots);
        s.found_files = std::move(next.found_files);
        replaced.seen_files = std::exchange(s.seen_files, std::move(next.seen_files));
        s.places.clear();
        s.trash_places.clear();
        s.kept_list = {};
        review = ++s.review;
    }
    if (env.jobs) env.jobs->installed(review);
    return replaced;
}

}  // namespace pelvor
